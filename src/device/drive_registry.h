// Which drives sessions hold. Whoever scans owns one registry: the scan never
// probes a drive a session holds, and a drive is never held twice.
#pragma once

#include <mutex>
#include <vector>

namespace velmora {

class DriveRegistry {
 public:
  // Records the drive in the lowest free slot; false when a session holds it already.
  [[nodiscard]] bool ClaimDriveSlot(int drive);
  // Frees the slot holding the drive, if there is one.
  void FreeDriveSlot(int drive);
  // The slot holding the drive, lowest first; -1 when none.
  int FindDriveSlot(int drive) const;
  bool InUse(int drive) const { return FindDriveSlot(drive) >= 0; }
  void ClearDriveSlots();

 private:
  mutable std::mutex mutex_;
  std::vector<int> slots_;  // drive numbers, -1 for a free slot
};

}  // namespace velmora
