#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/file_lock.h"

namespace velmora {

FileLock::FileLock(const std::string& path, Mode mode) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  handle_ = fd;
  // flock belongs to the open file, not the process: a second open of this
  // program conflicts like another program's.
  held_ = ::flock(fd, (mode == Mode::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0;
}

FileLock::~FileLock() { Release(); }

void FileLock::Release() {
  if (handle_ < 0) return;
  ::close(static_cast<int>(handle_));  // closing lets the lock go
  handle_ = -1;
  held_ = false;
}

}  // namespace velmora
