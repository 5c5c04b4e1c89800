// The drives that open workers have claimed. The scan never probes a claimed
// drive, and a slot's index picks the status display element of that device.
#pragma once

#include <array>

namespace velmora {

inline constexpr int kDriveSlotCount = 4;

// Entries are drive numbers or -1 (free). Read it through the functions below.
extern std::array<int, kDriveSlotCount> g_anDriveInUse;

// First slot holding the drive, lowest index first; -1 when none.
int FindDriveSlot(int drive);
void ClearDriveSlots();
// Records the drive in the lowest free slot unless it holds one already; a full table records nothing.
void ClaimDriveSlot(int drive);
// Frees the slot holding the drive, if there is one.
void FreeDriveSlot(int drive);

}  // namespace velmora
