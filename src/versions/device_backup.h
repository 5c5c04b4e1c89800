// Backups of a device taken before a job writes to it: the firmware area and
// the data memory as the session's dumps hold them, and the settings block
// read from the device, with a manifest (backup_manifest.h) that records the
// model, the drive, the versions, each file's SHA-256, the ranges that could
// not be read, and, once the job has ended, how it ended and what it left in
// each range it wrote. They live in
// "backups/<model>-<YYYYMMDD-HHMMSS-mmm>-d<drive>/" of the work folder; after
// each job the newest `keep` of each model are kept.
//
// Several programs may share the work folder: a backup in use (its job still
// running, or being restored) holds a shared lock on the ".lock" file of its
// folder, and retention removes only backups it can lock exclusively, that it
// can read as its own (a readable manifest, nothing in the folder but the
// manifest's files), and never the one a job names to keep.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/dump_integrity.h"
#include "device/result_codes.h"
#include "device/written_range.h"
#include "versions/backup_manifest.h"

namespace velmora {

class CancelToken;
class DeviceSession;
class FileLock;
class JobObserver;

inline constexpr int kDefaultBackupKeep = 20;
inline constexpr const char* kBackupsFolderName = "backups";
inline constexpr const char* kBackupFirmwareName = "firmware.bin";
inline constexpr const char* kBackupDataName = "data.bin";
inline constexpr const char* kBackupMenuName = "menu.bin";
inline constexpr const char* kBackupManifestName = "manifest.json";
inline constexpr const char* kBackupLockName = ".lock";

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

struct BackupEntry {
  std::string name;
  std::string folder;                      // ending in a separator
  std::optional<BackupManifest> manifest;  // nothing when it is not a backup of ours
  std::string problem;                     // why not
  // The job that took it ended, or it is still running (its lock held).
  bool running = false;
};

// "<work folder>backups/".
std::string BackupsFolder(const std::string& work_folder);
// Every entry of the backups folder, the per-drive folders' (drive-N/backups)
// included: backups newest first (by sequence, then UTC time, then name),
// then whatever is not a backup, each with why.
std::vector<BackupEntry> ListBackups(const std::string& work_folder);
// The folder's manifest, read and parsed.
BackupEntry ReadBackup(const std::string& folder);
// The names of the manifest's files that are missing or do not hash to the
// recorded value; empty when every file matches.
std::vector<std::string> MismatchedBackupFiles(const std::string& folder,
                                               const BackupManifest& manifest);
// Removes the oldest backups of the model beyond `keep` (keep > 0), skipping
// those named in `keep_names` and those in use.
void PruneBackups(const std::string& work_folder, std::string_view model_name, int keep,
                  const std::vector<std::string>& keep_names = {});

}  // namespace velmora
