// The system handles a host backend has open, one per drive. The device is
// opened for one process at a time, so the opens of one drive within this
// process (a session's hold, a job's transport, the window's check whether
// the device is still there) must not shut each other out: they share the
// one handle, counted, and it is closed with the last of them.
//
// Not locked: the backend holds its own lock across the lookup, the system's
// open and the record, so that two threads never open one drive twice.
#pragma once

#include <map>

#include "device/scsi_backend.h"

namespace velmora {

class SharedDriveHandles {
 public:
  // The handle already open on the drive, counted once more; kInvalidHandle
  // when the drive has none.
  PassThroughHandle Share(int drive) {
    const auto it = by_drive_.find(drive);
    if (it == by_drive_.end()) return kInvalidHandle;
    ++it->second.count;
    return it->second.handle;
  }
  // Records a handle the system has just opened on the drive, counted once.
  void Add(int drive, PassThroughHandle handle) {
    by_drive_[drive] = Entry{handle, 1};
    drive_of_[handle] = drive;
  }
  // Counts one open less; true when it was the last and the handle is now
  // to be closed. A handle that is not open here is false.
  bool Release(PassThroughHandle handle) {
    const auto at = drive_of_.find(handle);
    if (at == drive_of_.end()) return false;
    const auto it = by_drive_.find(at->second);
    if (--it->second.count > 0) return false;
    by_drive_.erase(it);
    drive_of_.erase(at);
    return true;
  }
  // The drive an open handle belongs to; -1 for any other.
  int DriveOf(PassThroughHandle handle) const {
    const auto at = drive_of_.find(handle);
    return at == drive_of_.end() ? -1 : at->second;
  }

 private:
  struct Entry {
    PassThroughHandle handle = kInvalidHandle;
    int count = 0;
  };
  std::map<int, Entry> by_drive_;
  std::map<PassThroughHandle, int> drive_of_;
};

}  // namespace velmora
