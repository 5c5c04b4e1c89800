/*
 * Finds backup folders on disk, decides which of them count as backups, and removes old or
 * half-made ones. ReadBackup is the gate: listing, retention and numbering all act on a folder
 * only when it returned a manifest. ListInto splits a folder's entries by that test, and Newer
 * gives the order that both ListBackups and PruneBackups use. No state is kept between calls; the
 * disk is read anew, and programs keep out of each other's way through the lock file in each
 * backup.
 */
#include "backup/backup_store.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <tuple>

#include "backup/backup_names.h"
#include "platform/file_lock.h"
#include "platform/file_search.h"
#include "platform/path_join.h"
#include "platform/utf8_path.h"
#include "versions/sha256.h"

namespace velmora {
namespace fs = std::filesystem;
namespace {

// Newest first: by sequence, then UTC time, then the name's local time.
bool Newer(const BackupEntry& a, const BackupEntry& b) {
  // Tuples compare field by field, so a later field matters only when the earlier ones are equal.
  // The times compare correctly as text because BackupMomentNow writes them at fixed width,
  // largest unit first.
  const auto key = [](const BackupEntry& e) {
    const auto parsed = ParseBackupName(e.name);
    return std::tuple(e.manifest ? e.manifest->sequence : 0,
                      e.manifest ? e.manifest->created_utc : std::string(),
                      parsed ? parsed->stamp : std::string(), e.name);
  };
  return key(a) > key(b);
}

// The files a folder may hold to be a backup of ours: the manifest, its
// lock, the files the manifest names, and nothing else (a user's notes in
// it make it the user's).
Result<void> HoldsOnlyOurFiles(const std::string& folder, const BackupManifest& manifest) {
  const auto entries = ListFolder(folder);
  if (!entries) return Fail("the folder cannot be listed");
  for (const auto& entry : *entries) {
    // Only additions are refused: a file the manifest names may be missing and the folder still
    // passes. A link or subfolder fails even under one of the expected names.
    const bool ours = entry.kind == EntryKind::kFile &&
                      (entry.name == kBackupManifestName || entry.name == kBackupLockName ||
                       manifest.File(entry.name));
    if (!ours) return Fail("it holds " + entry.name + ", which is no file of a backup");
  }
  return {};
}

// Whether a backup's job still runs: its lock is held by someone.
bool InUse(const std::string& folder) {
  if (EntryAt(folder + kBackupLockName) != EntryKind::kFile) return false;
  FileLock probe(folder + kBackupLockName, FileLock::Mode::kExclusive);
  // MakeBackup holds a shared lock, which keeps this exclusive one from being had. A lock file
  // that cannot be opened counts as not in use.
  return probe.Opened() && !probe.Held();
}

void ListInto(const std::string& backups, std::vector<BackupEntry>& found,
              std::vector<BackupEntry>& others) {
  // A folder that cannot be listed adds nothing and is no error. The dot test below also passes
  // over folders beginning with kPartialBackupPrefix, so half-made backups are neither listed,
  // pruned nor counted for the next sequence.
  const auto entries = ListFolder(backups);
  if (!entries) return;
  for (const auto& item : *entries) {
    // The lock and the half-written files of an atomic write are ours, not entries.
    if (!item.name.empty() && item.name[0] == '.') continue;
    BackupEntry entry;
    entry.name = item.name;
    entry.folder = item.path + kPathSeparator;
    if (item.kind != EntryKind::kFolder) {
      entry.problem = item.kind == EntryKind::kLink ? "a link, not a backup folder"
                                                    : "not a backup folder";
      others.push_back(std::move(entry));
      continue;
    }
    entry = ReadBackup(item.path);
    if (!entry.manifest) {
      others.push_back(std::move(entry));
      continue;
    }
    // Both signs are needed: a job that was killed leaves a manifest not ended but its lock free,
    // and a restore can hold the lock of a backup whose job ended long ago.
    entry.running = !entry.manifest->ended && InUse(entry.folder);
    found.push_back(std::move(entry));
  }
}

}  // namespace

std::string BackupsFolder(const std::string& work_folder) {
  return JoinPath(work_folder, kBackupsFolderName) + kPathSeparator;
}

BackupEntry ReadBackup(const std::string& folder_in) {
  BackupEntry entry;
  entry.folder = folder_in;
  if (!entry.folder.empty() && !EndsWithSeparator(entry.folder)) entry.folder += kPathSeparator;
  // With its trailing separator the path has an empty filename(), so the name is taken from
  // parent_path().
  entry.name = Utf8Text(Utf8Path(entry.folder).parent_path().filename());
  // The separator is cut off so that the entry itself is looked at. For an empty path the length
  // wraps to npos, and substr gives an empty string.
  const auto kind = EntryAt(entry.folder.substr(0, entry.folder.size() - 1));
  if (kind != EntryKind::kFolder) {
    entry.problem = kind == EntryKind::kLink ? "a link, not a backup folder" : "no such folder";
    return entry;
  }
  auto manifest = ReadManifestFile(entry.folder + kBackupManifestName);
  if (!manifest) {
    entry.problem = manifest.error();
    return entry;
  }
  if (auto ours = HoldsOnlyOurFiles(entry.folder, *manifest); !ours) {
    entry.problem = ours.error();
    return entry;
  }
  // Set only after every check has passed, so callers can take a present manifest as the sign of a
  // usable entry.
  entry.manifest = std::move(*manifest);
  return entry;
}

std::vector<BackupEntry> ListBackups(const std::string& work_folder) {
  std::vector<BackupEntry> found;
  std::vector<BackupEntry> others;
  ListInto(BackupsFolder(work_folder), found, others);
  // The station keeps each drive's files, backups included, in drive-N/.
  if (const auto entries = ListFolder(work_folder)) {
    for (const auto& item : *entries) {
      if (item.kind == EntryKind::kFolder && item.name.rfind("drive-", 0) == 0) {
        ListInto(BackupsFolder(item.path), found, others);
      }
    }
  }
  std::sort(found.begin(), found.end(), Newer);
  found.insert(found.end(), std::make_move_iterator(others.begin()),
               std::make_move_iterator(others.end()));
  return found;
}

std::vector<std::string> MismatchedBackupFiles(const std::string& folder,
                                               const BackupManifest& manifest) {
  std::vector<std::string> bad;
  const std::string base =
      folder.empty() || EndsWithSeparator(folder) ? folder : folder + kPathSeparator;
  for (const auto& file : manifest.files) {
    const std::string path = base + file.name;
    std::error_code ec;
    // Only a regular file of the folder: never a link that leads elsewhere.
    const auto size = EntryAt(path) == EntryKind::kFile ? fs::file_size(Utf8Path(path), ec) : 0;
    // The size is compared first, so a file of the wrong length is reported without being hashed.
    const auto hash = ec || size != file.size ? std::nullopt : Sha256OfFile(path);
    if (!hash || *hash != file.sha256) bad.push_back(file.name);
  }
  return bad;
}

void PruneBackups(const std::string& work_folder, std::string_view model_name, int keep,
                  const std::vector<std::string>& keep_names) {
  // A `keep` of 0 means backups are off, not that all of them should go.
  if (keep <= 0) return;
  std::vector<BackupEntry> found;
  std::vector<BackupEntry> others;
  ListInto(BackupsFolder(work_folder), found, others);
  std::vector<BackupEntry> of_model;
  for (auto& entry : found) {
    if (entry.manifest->model_name == model_name) of_model.push_back(std::move(entry));
  }
  if (of_model.size() <= static_cast<std::size_t>(keep)) return;
  std::sort(of_model.begin(), of_model.end(), Newer);
  // With keep 2 and sequences 9, 8, 7, 6 only 7 and 6 are considered. One that is skipped is not
  // made up for by removing a newer one, so more than `keep` may remain.
  for (std::size_t i = static_cast<std::size_t>(keep); i < of_model.size(); ++i) {
    const BackupEntry& entry = of_model[i];
    if (std::find(keep_names.begin(), keep_names.end(), entry.name) != keep_names.end()) continue;
    FileLock lock(entry.folder + kBackupLockName, FileLock::Mode::kExclusive);
    if (!lock.Held()) continue;  // a job or a restore of another program has it
    // Read again under the lock: only what is still ours goes, file by file.
    const BackupEntry now = ReadBackup(entry.folder);
    if (!now.manifest) continue;
    std::error_code ec;
    // The manifest goes after the files it names: if the program is stopped in between, the folder
    // still reads as a backup and a later run can finish the removal.
    for (const auto& file : now.manifest->files) fs::remove(Utf8Path(entry.folder + file.name), ec);
    fs::remove(Utf8Path(entry.folder + kBackupManifestName), ec);
    lock.Release();
    fs::remove(Utf8Path(entry.folder + kBackupLockName), ec);
    fs::remove(Utf8Path(entry.folder), ec);  // only when nothing else is left in it
  }
}

void RemoveStalePartialBackups(const std::string& root) {
  const auto entries = ListFolder(root);
  if (!entries) return;
  const auto now = fs::file_time_type::clock::now();
  for (const auto& entry : *entries) {
    if (entry.kind != EntryKind::kFolder || entry.name.rfind(kPartialBackupPrefix, 0) != 0) continue;
    std::error_code ec;
    const auto changed = fs::last_write_time(Utf8Path(entry.path), ec);
    if (ec || now - changed < std::chrono::minutes(1)) continue;
    // Age alone does not settle it, since a long copy can leave the folder's time unchanged for
    // over a minute. MakeBackup holds its shared lock while copying, which makes this one fail.
    FileLock lock(JoinPath(entry.path, kBackupLockName), FileLock::Mode::kExclusive);
    if (!lock.Held()) continue;
    lock.Release();
    fs::remove_all(Utf8Path(entry.path), ec);
  }
}

std::uint64_t NextBackupSequence(const std::string& work_folder) {
  std::uint64_t highest = 0;
  // The drive-N folders count too. With 4 and 7 present the next is 8, and with no backups it is
  // 1; the clock plays no part, so order survives a clock set back.
  for (const auto& entry : ListBackups(work_folder)) {
    if (entry.manifest) highest = std::max(highest, entry.manifest->sequence);
  }
  return highest + 1;
}

}  // namespace velmora
