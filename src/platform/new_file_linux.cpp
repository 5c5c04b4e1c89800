/*
 * NewFile fills a hidden temporary file beside the target, and Commit() renames it into place, so
 * the final name shows either its old content or the complete new file. A failed write, flush or
 * close sticks and ends in Discard(), which the destructor also runs. CreateNewFile works on the
 * name directly, so the old entry is already gone if its open fails.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/new_file.h"

namespace velmora {
namespace {

std::string TemporaryPattern(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // "work/a.bin" gives "work/.a.bin.XXXXXX". It shares the target's folder because rename cannot
  // cross file systems.
  return folder + "." + name + ".XXXXXX";
}

}  // namespace

NewFile::NewFile(std::string path, std::size_t buffer_size) : path_(std::move(path)) {
  // A folder in the way could never be replaced: fail before any work is done.
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  std::string pattern = TemporaryPattern(path_);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemp creates the name exclusively (O_EXCL): it never opens an entry
  // that is already there, a link included.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return;
  // mkostemp has replaced the six X's in the buffer, so this is the real name to rename or unlink.
  temporary_ = name.data();
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    ::close(fd);
    ::unlink(temporary_.c_str());
    temporary_.clear();
    return;
  }
  if (buffer_size != 0) std::setvbuf(file_, nullptr, _IOFBF, buffer_size);
}

NewFile::~NewFile() { Discard(); }

bool NewFile::Write(std::span<const std::uint8_t> bytes) {
  return Write(bytes.data(), bytes.size());
}

bool NewFile::Write(const void* data, std::size_t size) {
  if (!ok()) return false;
  // One short write makes every later Write() and Commit() return false.
  if (size != 0 && std::fwrite(data, 1, size, file_) != size) failed_ = true;
  return !failed_;
}

bool NewFile::Commit() {
  if (!file_) return false;
  if (std::fflush(file_) != 0) failed_ = true;
  const bool closed = std::fclose(file_) == 0;
  // fclose ends the stream even when it reports an error, so Discard() must not close it again.
  file_ = nullptr;
  if (failed_ || !closed || ::rename(temporary_.c_str(), path_.c_str()) != 0) {
    failed_ = true;
    Discard();
    return false;
  }
  // After the rename the destructor must find no temporary name to unlink.
  temporary_.clear();
  return true;
}

void NewFile::Discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool RemoveFileOrLink(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

std::FILE* CreateNewFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return nullptr;
    if (::unlink(path.c_str()) != 0) return nullptr;
  }
  // O_EXCL fails the open if another entry has appeared since the unlink.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) ::close(fd);
  return file;
}

}  // namespace velmora
