// Erasing the device's data memory: the device has no erase command, so every
// block of the area is overwritten with 0xFF.
#pragma once

#include "device/job_events.h"
#include "backup/backup_step.h"

namespace velmora {

class DeviceSession;

// Writes 0xFF blocks over the whole data memory of the session's model:
// Stage::kErasing of Component::kDataMemory, one progress event per block,
// then the component's end. Result 0 when every block was written (or the
// model has no data memory), 2 when the device could not be opened, stopped
// taking blocks or the token stopped it: the erase ends there, with
// "Ошибка соединения!!" (or the stop's text) as the end's failure.
[[nodiscard]] int EraseDataMemory(DeviceSession& session, JobObserver& observer,
                                  const CancelToken& cancel);

// The erase with a backup of the device first (policy.keep 0: none). Result
// kCodeBackupFailed, with *backup saying why (its problem empty when the user
// would not go on without a complete backup), and nothing erased, when the
// backup could not be made.
inline constexpr int kCodeBackupFailed = -20;
[[nodiscard]] int EraseDataMemory(DeviceSession& session, const BackupPolicy& policy,
                                  JobObserver& observer, const CancelToken& cancel,
                                  BackupMade* backup);

}  // namespace velmora
