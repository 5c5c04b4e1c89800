// Writing a backup back to its device: the firmware area, the data memory
// and the settings block, each only where its 1 KiB blocks differ from what
// the device holds now, through the block loop of the updates (read-back of
// every block, the rewrite bound, the first-block rule for the firmware).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "device/job_events.h"
#include "device/written_range.h"
#include "backup/backup_step.h"

namespace velmora {

class DeviceSession;

enum RestorePart : unsigned {
  kRestoreFirmware = 0x01,
  kRestoreData = 0x02,
  kRestoreMenu = 0x04,
  kRestoreAll = 0x07,
};

struct RestoreRequest {
  std::string backup_folder;
  unsigned parts = kRestoreAll;
  // Goes on over ranges the backup could not read; those blocks are left as
  // the device holds them (the backup holds no bytes of the device there).
  bool force = false;
  BackupPolicy backup;  // the backup of what the device holds before the restore
  // The session's dumps were read just now (to choose the backup): they
  // are compared as they are instead of being read again.
  bool dumps_fresh = false;
};

enum class RestoreRefusal {
  kNone,
  kUnreadable,    // no manifest, or one that cannot be read, or it is being removed
  kOtherModel,    // a backup of another model
  kTampered,      // files missing or not hashing to the manifest's values
  kIncomplete,    // unread ranges in the parts to be written, without force
  kNoSuchPart,    // a part asked for that the backup does not hold
  kBackupFailed,  // the backup of the device before the restore
  kDeclined,      // the user would not go on without a complete backup
};

struct RestorePartResult {
  RestorePart part = kRestoreFirmware;
  Component component = Component::kNone;
  StepOutcome outcome = STEP_SAME;
  int code = 0;               // the block loop's result code (0 written)
  std::uint32_t blocks = 0;   // blocks that differed and were written
  std::uint32_t skipped = 0;  // differing blocks left alone: unread in the backup (force)
  bool touched = false;
};

struct RestoreResult {
  RestoreRefusal refusal = RestoreRefusal::kNone;
  std::string detail;  // what the refusal is about (file names, models, the backup's problem)
  BackupMade backup;   // the backup taken before the restore
  std::vector<RestorePartResult> parts;  // in the order written: firmware, data, menu
  bool abandoned = false;
  bool stopped = false;
  std::vector<WrittenRange> written;  // what each part that wrote left on the device
};

// The parts of a model: firmware always, data memory where the model has one,
// the settings block.
unsigned RestorePartsOfModel(int model);

// Checks the backup against the session's model and its manifest, identifies
// the device anew (what it holds now is compared, not older dumps, and the
// backup before the restore names its versions), backs that up, and writes
// the parts. The backup restored is held in use throughout: no program's
// retention removes it meanwhile. Events: Stage::kReading of the data
// memory while it is read, then per part kWriting, progress and the end.
[[nodiscard]] RestoreResult RestoreBackup(DeviceSession& session, const RestoreRequest& request,
                                          JobObserver& observer, const CancelToken& cancel);

// Which backup a restore takes when the user names none. The devices carry
// no serial number, so a unit is never guessed: a backup is taken only when
// exactly one backup of a job that wrote (not of a restore), of the device's
// model, recorded what its job left in every range it wrote, and the device
// holds exactly that now. With a label, the one backup of such a job that
// carries it. The session's dumps must show the device as it is now.
struct BackupChoice {
  std::optional<BackupEntry> chosen;
  // Every backup of the model, newest first, for the user to name one.
  std::vector<BackupEntry> candidates;
  // The names among them whose recorded state the device holds now.
  std::vector<std::string> matching;
};
BackupChoice ChooseBackupToRestore(DeviceSession& session, const std::string& work_folder,
                                   const std::string& label);

}  // namespace velmora
