/*
 * Holds an image folder for one opener with flock and keeps the taken count as decimal text in the
 * same file. Take opens the file once, and later calls reuse that descriptor. Count and SetCount
 * work only between a Take that answered kHeld and the next Give.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sim/image_lock.h"

namespace velmora::sim {

ImageLock::ImageLock(std::string path) : path_(std::move(path)) {}

ImageLock::~ImageLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));  // closing lets the lock go
}

ImageLock::Result ImageLock::Take() {
  if (held_) return Result::kHeld;
  if (handle_ < 0) {
    // O_CLOEXEC matters for the lock itself: a started program that inherited the descriptor would
    // share the open file and so keep the lock alive. O_NOFOLLOW makes the open fail when the last
    // path component is a symbolic link.
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      problem_ = "cannot open " + path_ + ": " + std::strerror(errno);
      return Result::kFailed;
    }
    handle_ = fd;
  }
  // flock belongs to the open file: a second device object of this process
  // on the same folder would meet it as another program does.
  if (::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB) == 0) {
    held_ = true;
    return Result::kHeld;
  }
  if (errno == EWOULDBLOCK) return Result::kBusy;
  problem_ = "cannot lock " + path_ + ": " + std::strerror(errno);
  return Result::kFailed;
}

std::uint64_t ImageLock::Count() {
  if (!held_) return 0;
  // The last byte stays zero and ends the text for strtoull.
  char text[32] = {};
  const ssize_t got = ::pread(static_cast<int>(handle_), text, sizeof text - 1, 0);
  if (got <= 0) return 0;
  return std::strtoull(text, nullptr, 10);
}

bool ImageLock::SetCount(std::uint64_t count) {
  if (!held_) return false;
  const std::string text = std::to_string(count) + "\n";
  const int fd = static_cast<int>(handle_);
  return ::ftruncate(fd, 0) == 0 &&
         ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

void ImageLock::Give() {
  if (!held_) return;
  ::flock(static_cast<int>(handle_), LOCK_UN);
  held_ = false;
}

}  // namespace velmora::sim
