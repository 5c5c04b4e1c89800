// An advisory lock on a file, shared with other programs on the machine (and
// with other threads of this one): how a job says "this backup is in use"
// so that another program's retention leaves it alone. Neither kind ever
// waits: a lock another holder keeps is simply not held.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

class FileLock {
 public:
  enum class Mode { kShared, kExclusive };

  // Opens the file (made 0600 when missing; a link at the name is never
  // followed; read-only where it cannot be written, which is enough to ask
  // about a lock) and takes the lock if nobody holds it in a conflicting mode.
  FileLock(const std::string& path, Mode mode);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool Held() const { return held_; }
  // The file could be opened (held or not): a lock can be asked about.
  bool Opened() const { return handle_ != -1; }
  // Lets the lock go and closes the file (before the file is removed, which
  // Windows refuses while it is open).
  void Release();

 private:
  std::intptr_t handle_ = -1;
  bool held_ = false;
};

}  // namespace velmora
