#include <windows.h>

#include <cstdlib>

#include "sim/image_lock.h"

namespace velmora::sim {
namespace {

// The locked byte lies far past the count the file holds: a Windows lock
// keeps other handles from the bytes it covers, and a holder reads and
// writes the count through its own handle only.
constexpr DWORD kLockedOffsetHigh = 1;

}  // namespace

ImageLock::ImageLock(std::string path) : path_(std::move(path)) {}

ImageLock::~ImageLock() {
  Give();
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

ImageLock::Result ImageLock::Take() {
  if (held_) return Result::kHeld;
  if (handle_ == -1) {
    // The image's memory files are named in the program's narrow encoding
    // too (fopen): the lock file beside them is found the same way.
    HANDLE file = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      problem_ = "cannot open " + path_ + " (error " + std::to_string(GetLastError()) + ")";
      return Result::kFailed;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
  }
  OVERLAPPED at{};
  at.OffsetHigh = kLockedOffsetHigh;
  if (LockFileEx(reinterpret_cast<HANDLE>(handle_),
                 LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    held_ = true;
    return Result::kHeld;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_LOCK_VIOLATION) return Result::kBusy;
  problem_ = "cannot lock " + path_ + " (error " + std::to_string(error) + ")";
  return Result::kFailed;
}

std::uint64_t ImageLock::Count() {
  if (!held_) return 0;
  char text[32] = {};
  DWORD got = 0;
  OVERLAPPED at{};
  if (!ReadFile(reinterpret_cast<HANDLE>(handle_), text, sizeof text - 1, &got, &at)) return 0;
  return std::strtoull(text, nullptr, 10);
}

bool ImageLock::SetCount(std::uint64_t count) {
  if (!held_) return false;
  const std::string text = std::to_string(count) + "\n";
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  DWORD written = 0;
  OVERLAPPED at{};  // from the first byte
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(text.size());
  return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, &at) &&
         written == text.size() && SetFilePointerEx(file, end, nullptr, FILE_BEGIN) &&
         SetEndOfFile(file);
}

void ImageLock::Give() {
  if (!held_) return;
  OVERLAPPED at{};
  at.OffsetHigh = kLockedOffsetHigh;
  UnlockFileEx(reinterpret_cast<HANDLE>(handle_), 0, 1, 0, &at);
  held_ = false;
}

}  // namespace velmora::sim
