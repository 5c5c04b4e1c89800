// New files on Windows. CREATE_NEW never opens what is already at a name, a
// symbolic link or junction included, and whatever stood there is removed as
// itself (the link, never its target) beforehand. Who may read the file
// follows from the folder's access list: the work folder is the user's own.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include "platform/file_kind_win.h"
#include "platform/new_file.h"
#include "platform/wide_text_win.h"

namespace velmora {
namespace {

std::string TemporaryName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::string suffix(6, 'x');
  for (char& c : suffix) c = kLetters[random() % (sizeof kLetters - 1)];
  return folder + "." + name + "." + suffix;
}

bool IsFolder(const std::wstring& wide) { return KindOfName(wide) == NameKind::kFolder; }

// Removes what is at the name: a file (even a read-only one) or a link of
// either kind, never what a link points to. False for a real folder.
bool RemoveEntry(const std::wstring& wide) {
  const NameKind kind = KindOfName(wide);
  if (kind == NameKind::kMissing) return true;
  if (kind == NameKind::kFolder) {
    SetLastError(ERROR_ACCESS_DENIED);  // as the system answers a folder opened as a file
    return false;
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (kind == NameKind::kLink) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(wide.c_str())
                                                   : DeleteFileW(wide.c_str());
  }
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  return DeleteFileW(wide.c_str());
}

// Creates the name exclusively and hands it over as a C stream.
std::FILE* CreateExclusive(const std::wstring& wide) {
  HANDLE handle =
      CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    DeleteFileW(wide.c_str());
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (!file) {
    _close(fd);
    DeleteFileW(wide.c_str());
  }
  return file;
}

}  // namespace

NewFile::NewFile(std::string path, std::size_t buffer_size) : path_(std::move(path)) {
  // A folder in the way could never be replaced: fail before any work is done.
  if (IsFolder(Widen(path_))) return;
  for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
    const std::string name = TemporaryName(path_);
    file_ = CreateExclusive(Widen(name));
    if (file_) {
      temporary_ = name;
    } else if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
      return;
    }
  }
  if (file_ && buffer_size != 0) std::setvbuf(file_, nullptr, _IOFBF, buffer_size);
}

NewFile::~NewFile() { Discard(); }

bool NewFile::Write(std::span<const std::uint8_t> bytes) {
  return Write(bytes.data(), bytes.size());
}

bool NewFile::Write(const void* data, std::size_t size) {
  if (!ok()) return false;
  if (size != 0 && std::fwrite(data, 1, size, file_) != size) failed_ = true;
  return !failed_;
}

bool NewFile::Commit() {
  if (!file_) return false;
  if (std::fflush(file_) != 0) failed_ = true;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (failed_ || !closed) {
    failed_ = true;
    Discard();
    return false;
  }
  const std::wstring target = Widen(path_);
  // Replacing a read-only file or a link takes removing it first; a rename
  // over it would fail or, for a folder link, be refused.
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (KindOfName(target) == NameKind::kLink ||
      (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))) {
    RemoveEntry(target);
  }
  if (!MoveFileExW(Widen(temporary_).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    failed_ = true;
    Discard();
    return false;
  }
  temporary_.clear();
  return true;
}

void NewFile::Discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) DeleteFileW(Widen(temporary_).c_str());
  temporary_.clear();
}

bool RemoveFileOrLink(const std::string& path) {
  const std::wstring wide = Widen(path);
  return KindOfName(wide) != NameKind::kMissing && RemoveEntry(wide);
}

std::FILE* CreateNewFile(const std::string& path) {
  const std::wstring wide = Widen(path);
  std::FILE* file = RemoveEntry(wide) ? CreateExclusive(wide) : nullptr;
  // Callers tell the reason from errno, as on Linux.
  if (!file) errno = ErrnoOfSystemError(GetLastError());
  return file;
}

}  // namespace velmora
