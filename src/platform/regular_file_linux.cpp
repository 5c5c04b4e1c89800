#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/regular_file.h"

namespace velmora {

Result<OpenedFile> OpenRegularFile(const std::string& path) {
  auto fail = [](std::string reason) { return Fail(std::move(reason)); };
  // O_NONBLOCK: the open of a FIFO returns at once instead of waiting for a
  // writer; O_NOCTTY: a terminal named here never becomes ours.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int code = errno;
    const bool folder = S_ISDIR(st.st_mode);
    ::close(fd);
    if (folder) return fail("a folder");
    return fail(st.st_mode != 0 ? "not a regular file" : std::strerror(code));
  }
  // Reads of a regular file never wait in any case; the stream gets the
  // ordinary blocking descriptor.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    const int code = errno;
    ::close(fd);
    return fail(std::strerror(code));
  }
  return OpenedFile{file, static_cast<std::uint64_t>(st.st_size)};
}

}  // namespace velmora
