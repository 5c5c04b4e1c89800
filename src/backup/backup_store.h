// The backups of a work folder: where they live, listing and reading them,
// checking their files against the manifest, and retention.
//
// They live in "backups/<model>-<YYYYMMDD-HHMMSS-mmm>-d<drive>/" of the work
// folder (and of each drive's own "drive-N/" folder of a station run).
// Several programs may share the work folder: a backup in use (its job still
// running, or being restored) holds a shared lock on the ".lock" file of its
// folder, and retention removes only backups it can lock exclusively, that it
// can read as its own (a readable manifest, nothing in the folder but the
// manifest's files), and never one a job names to keep.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_manifest.h"

namespace velmora {

inline constexpr int kDefaultBackupKeep = 20;
inline constexpr const char* kBackupsFolderName = "backups";
inline constexpr const char* kBackupFirmwareName = "firmware.bin";
inline constexpr const char* kBackupDataName = "data.bin";
inline constexpr const char* kBackupMenuName = "menu.bin";
inline constexpr const char* kBackupManifestName = "manifest.json";
inline constexpr const char* kBackupLockName = ".lock";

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

// Backups are made under a hidden name beginning so and renamed into place
// once whole.
inline constexpr const char* kPartialBackupPrefix = ".partial-";
// Removes the half-made backups of programs killed while copying (their lock
// free, and a minute old, so that none is just being begun).
void RemoveStalePartialBackups(const std::string& backups_folder);
// The sequence number the work folder's next backup takes.
std::uint64_t NextBackupSequence(const std::string& work_folder);

}  // namespace velmora
