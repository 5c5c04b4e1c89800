/*
 * Keeps the held drives in a slot list under one mutex, with -1 marking a free slot, which is why
 * negative drive numbers are turned away.
 */
#include "device/drive_registry.h"

#include <algorithm>

namespace velmora {

bool DriveRegistry::ClaimDriveSlot(int drive) {
  if (drive < 0) return false;
  std::lock_guard lock(mutex_);
  if (std::find(slots_.begin(), slots_.end(), drive) != slots_.end()) return false;
  // With slots {3, -1, 5}, claiming 7 gives {3, 7, 5}.
  const auto free_slot = std::find(slots_.begin(), slots_.end(), -1);
  if (free_slot != slots_.end()) {
    *free_slot = drive;
  } else {
    slots_.push_back(drive);
  }
  return true;
}

void DriveRegistry::FreeDriveSlot(int drive) {
  std::lock_guard lock(mutex_);
  const auto slot = std::find(slots_.begin(), slots_.end(), drive);
  // Overwritten, not erased, so the slots behind it keep their index.
  if (slot != slots_.end()) *slot = -1;
}

int DriveRegistry::FindDriveSlot(int drive) const {
  if (drive < 0) return -1;
  std::lock_guard lock(mutex_);
  const auto slot = std::find(slots_.begin(), slots_.end(), drive);
  return slot == slots_.end() ? -1 : static_cast<int>(slot - slots_.begin());
}

void DriveRegistry::ClearDriveSlots() {
  std::lock_guard lock(mutex_);
  slots_.clear();
}

}  // namespace velmora
