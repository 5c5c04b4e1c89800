// Regular files on Windows: the name is opened through the wide interface
// (UTF-8 names whatever the code page) and the handle asked what it is. A
// named pipe or a console answers another type than a disk file.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstring>

#include "platform/regular_file.h"
#include "platform/wide_text_win.h"

namespace velmora {

Result<OpenedFile> OpenRegularFile(const std::string& path) {
  auto fail = [](std::string reason) { return Fail(std::move(reason)); };
  const std::wstring wide = Widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return fail("a folder");
  }
  // Others may go on reading, writing and even deleting it, as with the C
  // library's own fopen.
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // In the C library's words, as on Linux.
  if (handle == INVALID_HANDLE_VALUE) {
    return fail(std::strerror(ErrnoOfSystemError(GetLastError())));
  }
  BY_HANDLE_FILE_INFORMATION info;
  LARGE_INTEGER length;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !GetFileSizeEx(handle, &length)) {
    CloseHandle(handle);
    return fail("not a regular file");
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return fail("cannot be opened");
  }
  std::FILE* file = _fdopen(fd, "rb");
  if (!file) {
    _close(fd);
    return fail("cannot be opened");
  }
  return OpenedFile{file, static_cast<std::uint64_t>(length.QuadPart)};
}

}  // namespace velmora
