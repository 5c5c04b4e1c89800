/*
 * A fixed table of drive numbers, -1 for a free entry, which the functions here read and change
 * under one mutex.
 */
#include "device/drive_slots.h"

#include <mutex>

namespace velmora {

std::array<int, kDriveSlotCount> g_anDriveInUse = {-1, -1, -1, -1};

namespace {
std::mutex g_slot_mutex;

// The caller must already hold g_slot_mutex; std::mutex is not recursive, so locking again here
// would hang.
int FindLocked(int drive) {
  for (int i = 0; i < kDriveSlotCount; ++i) {
    if (g_anDriveInUse[i] == drive) return i;
  }
  return -1;
}
}  // namespace

int FindDriveSlot(int drive) {
  std::lock_guard lock(g_slot_mutex);
  return FindLocked(drive);
}

void ClearDriveSlots() {
  std::lock_guard lock(g_slot_mutex);
  g_anDriveInUse.fill(-1);
}

void ClaimDriveSlot(int drive) {
  std::lock_guard lock(g_slot_mutex);
  if (FindLocked(drive) >= 0) return;
  // Searching for -1 finds the lowest free entry.
  int free_slot = FindLocked(-1);
  if (free_slot >= 0) g_anDriveInUse[free_slot] = drive;
}

void FreeDriveSlot(int drive) {
  std::lock_guard lock(g_slot_mutex);
  int slot = FindLocked(drive);
  if (slot >= 0) g_anDriveInUse[slot] = -1;
}

}  // namespace velmora
