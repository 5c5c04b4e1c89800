// Backups of a device taken before a job writes to it: the firmware area and
// the data memory as identification dumped them, and the settings block read
// from the device, with a manifest that records the model, the drive, the
// versions, each file's SHA-256 and the ranges that could not be read. They
// live in "backups/<model>-<YYYYMMDD-HHMMSS-mmm>-d<drive>/" of the work folder;
// the newest `keep` of each model are kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/dump_integrity.h"

namespace velmora {

class DeviceSession;
class JobObserver;

inline constexpr int kDefaultBackupKeep = 20;
inline constexpr const char* kBackupsFolderName = "backups";
inline constexpr const char* kBackupFirmwareName = "firmware.bin";
inline constexpr const char* kBackupDataName = "data.bin";
inline constexpr const char* kBackupMenuName = "menu.bin";
inline constexpr const char* kBackupManifestName = "manifest.json";

// What a job is told about backups: how many of a model to keep (0: none are
// made) and the program version the manifest names.
struct BackupPolicy {
  int keep = 0;
  std::string program_version = VELMORA_VERSION;
};

struct BackupFileEntry {
  std::string name;  // firmware.bin, data.bin, menu.bin
  std::string sha256;
  std::uint64_t size = 0;
  std::vector<ByteRange> unread;  // file offsets the device did not give
};

struct BackupManifest {
  int model = 0;
  std::string model_name;
  int drive = 0;
  std::string created;  // local time, "YYYY-MM-DD HH:MM:SS.mmm"
  // The installed versions as the window shows them; empty for components
  // the model does not have.
  std::string firmware_version;
  std::string voice_version;
  std::string database_version;
  std::string signature_version;
  std::string program_version;
  std::string job;  // the job the backup was taken for: update, menu, erase, restore
  std::vector<BackupFileEntry> files;

  bool Complete() const;
  const BackupFileEntry* File(std::string_view name) const;
};

std::string ManifestToJson(const BackupManifest& manifest);
// Nothing (with *problem) when the text is not a manifest.
std::optional<BackupManifest> ManifestFromJson(std::string_view text, std::string* problem);

struct BackupMade {
  bool made = false;  // false: nothing was made (off, or *problem says why)
  std::string problem;
  std::string name;
  std::string folder;  // ending in a separator
  bool complete = true;
};

// Saves what a write job may overwrite. Dumps the session does not hold
// whole (none taken yet, or rewritten by an earlier job's comparison) are
// taken anew from the device first. A backup that cannot be written leaves
// no folder behind and says why; older backups of the model beyond
// policy.keep are then removed. With keep 0 nothing is done.
BackupMade MakeBackup(DeviceSession& session, std::string_view job, const BackupPolicy& policy);

// MakeBackup for a job about to write, then the observer's word on a backup
// that is incomplete. False: the job must not write (made->problem says why,
// or, with it empty, the user chose not to go on).
bool BackUpBeforeWriting(DeviceSession& session, std::string_view job, const BackupPolicy& policy,
                         JobObserver& observer, BackupMade* made);

struct BackupEntry {
  std::string name;
  std::string folder;  // ending in a separator
  std::optional<BackupManifest> manifest;  // nothing when it cannot be read
  std::string problem;                     // why not
};

// "<work folder>backups/".
std::string BackupsFolder(const std::string& work_folder);
// Every backup folder of the work folder, newest first (by the time in the name).
std::vector<BackupEntry> ListBackups(const std::string& work_folder);
// The folder's manifest, read and parsed.
BackupEntry ReadBackup(const std::string& folder);
// The names of the manifest's files that are missing or do not hash to the
// recorded value; empty when every file matches.
std::vector<std::string> MismatchedBackupFiles(const std::string& folder,
                                               const BackupManifest& manifest);
// Removes the oldest backups of the model beyond `keep` (keep > 0).
void PruneBackups(const std::string& work_folder, std::string_view model_name, int keep);

}  // namespace velmora
