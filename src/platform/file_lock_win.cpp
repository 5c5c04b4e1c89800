/*
 * Holds a lock on one byte of a file through LockFileEx, from construction until Release or the
 * destructor. The constructor leaves handle_ at -1 when neither open succeeds. Otherwise the file
 * stays open even if the lock was refused, and held_ tells the two cases apart.
 */
#include <windows.h>

#include "platform/file_lock.h"
#include "platform/wide_text_win.h"

namespace velmora {

FileLock::FileLock(const std::string& path, Mode mode) {
  // Shared with every kind of access, deletion included: the lock, not the
  // open file, is what keeps others out.
  HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    file = CreateFileW(Widen(path).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) return;
  handle_ = reinterpret_cast<std::intptr_t>(file);
  OVERLAPPED at{};
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY;
  if (mode == Mode::kExclusive) flags |= LOCKFILE_EXCLUSIVE_LOCK;
  // The zeroed OVERLAPPED and the length 1 select the byte at offset 0, which can be locked even
  // in an empty file. Release must name the same range.
  held_ = LockFileEx(file, flags, 0, 1, 0, &at) != 0;
}

FileLock::~FileLock() { Release(); }

void FileLock::Release() {
  if (handle_ == -1) return;
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  if (held_) {
    OVERLAPPED at{};
    UnlockFileEx(file, 0, 1, 0, &at);
  }
  CloseHandle(file);
  handle_ = -1;
  held_ = false;
}

}  // namespace velmora
