// The menu job: the backup of what it may overwrite, the settings block
// written with read-back, and the backup's manifest completed with how it
// ended. The window's menu mode and `velmora-cli menu write` both run it.
#pragma once

#include "device/job_events.h"
#include "menu/menu_block.h"
#include "backup/backup_step.h"

namespace velmora {

class DeviceSession;

struct MenuJobResult {
  // The backup before the write: when it could not be made (its problem
  // says why) or the user would not go on without a complete one (problem
  // empty), nothing was written and `written` has not run.
  BackupMade backup;
  bool backup_refused = false;
  ComponentEnd written;
};

[[nodiscard]] MenuJobResult RunMenuJob(DeviceSession& session, const MenuBlockBytes& block,
                                       const BackupPolicy& policy, JobObserver& observer,
                                       const CancelToken& cancel);

}  // namespace velmora
