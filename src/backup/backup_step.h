// The backup a job takes before it writes to a device: the firmware area
// and the data memory as the session's dumps hold them, and the settings
// block read from the device, with a manifest (backup_manifest.h) that
// records the model, the drive, the versions, each file's SHA-256, the ranges
// that could not be read, and, once the job has ended, how it ended and what
// it left in each range it wrote. After each job the newest `keep` of each
// model are kept (backup_store.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backup/backup_store.h"
#include "device/result_codes.h"
#include "device/written_range.h"

namespace velmora {

class CancelToken;
class DeviceSession;
class FileLock;
class JobObserver;

// What a job is told about backups: how many of a model to keep (0: none are
// made), the program version the manifest names, and the user's label (a
// shop's order number) it carries.
struct BackupPolicy {
  int keep = 0;
  std::string program_version = VELMORA_VERSION;
  std::string label{};
};

struct BackupMade {
  bool made = false;  // false: nothing was made (off, or *problem says why)
  std::string problem;
  std::string name;
  std::string folder;       // ending in a separator
  std::string work_folder;  // the work folder it was taken in
  bool complete = true;
  // What the job's end completes, and the lock that keeps the backup from
  // every program's retention while the job runs.
  BackupManifest manifest;
  std::shared_ptr<FileLock> in_use;
};

// Saves what a write job may overwrite. Dumps the session does not hold
// whole (none taken yet, or left uncertain by an earlier job's write) are
// taken anew from the device first. A backup that cannot be written leaves
// no folder behind and says why. With keep 0 nothing is done. Nothing is
// removed here: retention runs when the job has ended (EndBackup). A stop
// asked for on `stop` ends the reading and the copying at the next block or
// file, with no backup made.
BackupMade MakeBackup(DeviceSession& session, std::string_view job, const BackupPolicy& policy,
                      const CancelToken* stop = nullptr);

// MakeBackup for a job about to write, then the observer's word on a backup
// that is incomplete. False: the job must not write (made->problem says why,
// or, with it empty, the user chose not to go on). `stop` is the job's token:
// a stop asked for while the backup is made (before the job's first write)
// leaves no backup, and true lets the job go on to its first write, which
// the token refuses: the job ends as stopped, having written nothing.
bool BackUpBeforeWriting(DeviceSession& session, std::string_view job, const BackupPolicy& policy,
                         JobObserver& observer, BackupMade* made,
                         const CancelToken* stop = nullptr);

// How the job ended, for its backup's manifest.
struct JobEnd {
  StableCode outcome = StableCode::kSame;
  std::vector<std::pair<std::string, StableCode>> results;  // component key, code
  std::vector<WrittenRange> after;
};
// The job has ended: its end goes into the manifest (written anew in one
// step), the backup is let go, and the model's backups beyond policy.keep
// are removed — never this one, nor the one named `also_keep` (the backup a
// restore wrote back). Nothing happens for a backup that was not made.
void EndBackup(BackupMade& made, const JobEnd& end, const BackupPolicy& policy,
               const std::string& also_keep = {});

}  // namespace velmora
