#include "versions/device_backup.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "device/device_identity.h"
#include "device/device_session.h"
#include "device/job_events.h"
#include "device/model_catalogue.h"
#include "device/scsi_device.h"
#include "platform/file_lock.h"
#include "platform/file_search.h"
#include "platform/new_file.h"
#include "platform/new_folder.h"
#include "platform/path_join.h"
#include "platform/utf8_path.h"
#include "versions/flash_dump.h"
#include "versions/read_installed_versions.h"
#include "versions/sha256.h"

namespace velmora {
namespace fs = std::filesystem;
namespace {

// ---- Names: "<model>-YYYYMMDD-HHMMSS-mmm-d<drive>".

constexpr std::size_t kStampLength = 19;  // YYYYMMDD-HHMMSS-mmm

struct ParsedName {
  std::string model;
  std::string stamp;
  int drive = 0;
};

std::optional<ParsedName> ParseBackupName(std::string_view name) {
  const auto d = name.rfind("-d");
  if (d == std::string_view::npos || d < kStampLength + 2) return std::nullopt;
  ParsedName parsed;
  const auto drive = name.substr(d + 2);
  const auto r = std::from_chars(drive.data(), drive.data() + drive.size(), parsed.drive);
  if (drive.empty() || r.ptr != drive.data() + drive.size()) return std::nullopt;
  const std::size_t stamp_at = d - kStampLength;
  if (name[stamp_at - 1] != '-') return std::nullopt;
  parsed.stamp = std::string(name.substr(stamp_at, kStampLength));
  for (std::size_t i = 0; i < kStampLength; ++i) {
    const bool dash = i == 8 || i == 15;
    if (dash ? parsed.stamp[i] != '-' : !std::isdigit(static_cast<unsigned char>(parsed.stamp[i])))
      return std::nullopt;
  }
  parsed.model = std::string(name.substr(0, stamp_at - 1));
  if (parsed.model.empty()) return std::nullopt;
  return parsed;
}

struct Moment {
  std::string stamp;    // for the name, local time
  std::string created;  // for the manifest, local time
  std::string utc;      // for the manifest
};

Moment Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  std::tm utc{};
#ifdef _WIN32
  localtime_s(&local, &seconds);  // the C runtime's own, with its arguments the other way round
  gmtime_s(&utc, &seconds);
#else
  localtime_r(&seconds, &local);
  gmtime_r(&seconds, &utc);
#endif
  char stamp[96];
  char created[96];
  char in_utc[96];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d-%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms);
  std::snprintf(created, sizeof created, "%04d-%02d-%02d %02d:%02d:%02d.%03d",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec, ms);
  std::snprintf(in_utc, sizeof in_utc, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, ms);
  return {stamp, created, in_utc};
}

// The name's stamp, `later` milliseconds after the moment.
std::string Stamp(const Moment& moment, int later) {
  if (later == 0) return moment.stamp;
  // "YYYYMMDD-HHMMSS-mmm": the milliseconds go on past 999 as a fourth digit
  // would not; a taken name is rare enough that the seconds stay as they are.
  const int ms = std::stoi(moment.stamp.substr(16, 3)) + later;
  char tail[16];
  std::snprintf(tail, sizeof tail, "%03d", ms % 1000);
  return moment.stamp.substr(0, 16) + tail;
}

std::string ErrnoText() { return std::strerror(errno); }

constexpr const char* kPartialPrefix = ".partial-";

// Half-made backups of programs that were killed while copying: their lock
// is free, and they are old enough that none is just being begun.
void RemoveStalePartials(const std::string& root) {
  const auto entries = ListFolder(root);
  if (!entries) return;
  const auto now = fs::file_time_type::clock::now();
  for (const auto& entry : *entries) {
    if (entry.kind != EntryKind::kFolder || entry.name.rfind(kPartialPrefix, 0) != 0) continue;
    std::error_code ec;
    const auto changed = fs::last_write_time(Utf8Path(entry.path), ec);
    if (ec || now - changed < std::chrono::minutes(1)) continue;
    FileLock lock(JoinPath(entry.path, kBackupLockName), FileLock::Mode::kExclusive);
    if (!lock.Held()) continue;
    lock.Release();
    fs::remove_all(Utf8Path(entry.path), ec);
  }
}

bool MakePrivateFolder(const std::string& path, std::string* problem) {
  std::string why;
  if (CreateOwnFolder(path, &why)) return true;
  // Only a folder itself, never a link to one: writes must not leave the work folder.
  if (EntryAt(path) == EntryKind::kFolder) return true;
  *problem = "cannot create the folder " + path + ": " +
             (EntryAt(path) == EntryKind::kLink ? std::string("a link is in the way") : why);
  return false;
}

// ---- Writing the files.

// Copies a dump into the backup, hashing it on the way; the file is put in
// place only once every byte is on disk.
bool CopyInto(const std::string& from, std::uint64_t expected, const std::string& to,
              BackupFileEntry& entry, std::string* problem) {
  std::ifstream in(from, std::ios::binary);
  if (!in) {
    *problem = "cannot read the dump " + from;
    return false;
  }
  NewFile out(to, 64 * 1024);
  if (!out.ok()) {
    *problem = "cannot write " + to + ": " + ErrnoText();
    return false;
  }
  Sha256 hash;
  std::vector<std::uint8_t> chunk(64 * 1024);
  std::uint64_t copied = 0;
  while (in && copied < expected) {
    const std::uint64_t want = std::min<std::uint64_t>(chunk.size(), expected - copied);
    in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(want));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    hash.Update({chunk.data(), got});
    if (!out.Write(std::span<const std::uint8_t>(chunk.data(), got))) {
      *problem = "cannot write " + to + ": " + ErrnoText();
      return false;
    }
    copied += got;
  }
  if (copied != expected || in.peek() != std::ifstream::traits_type::eof()) {
    *problem = "the dump " + from + " does not hold the whole memory";
    return false;
  }
  if (!out.Commit()) {
    *problem = "cannot write " + to + ": " + ErrnoText();
    return false;
  }
  entry.sha256 = HexDigest(hash.Final());
  entry.size = copied;
  return true;
}

bool WriteBytes(const std::string& to, std::span<const std::uint8_t> bytes, std::string* problem) {
  NewFile out(to);
  if (!out.ok() || !out.Write(bytes) || !out.Commit()) {
    *problem = "cannot write " + to + ": " + ErrnoText();
    return false;
  }
  return true;
}

bool WriteManifest(const std::string& folder, const BackupManifest& manifest,
                   std::string* problem) {
  const std::string json = ManifestToJson(manifest);
  return WriteBytes(folder + kBackupManifestName,
                    {reinterpret_cast<const std::uint8_t*>(json.data()), json.size()}, problem);
}

std::uint64_t WholeBlocks(std::uint32_t size) {
  return (std::uint64_t{size} + kBlockSize - 1) / kBlockSize * kBlockSize;
}

// A dump that is missing, of another size, or untrusted anywhere but where
// the device itself gave no answer no longer shows the device as it is.
bool DumpShowsDevice(const DeviceSession& session, const std::string& path,
                     std::uint64_t expected) {
  std::error_code ec;
  if (path.empty() || EntryAt(path) != EntryKind::kFile ||
      fs::file_size(Utf8Path(path), ec) != expected || ec)
    return false;
  const auto unread = session.Integrity().UntrustedRanges(path);
  return !(unread.size() == 1 && unread[0].first == 0 && unread[0].second >= expected);
}

// The settings block, read from the device: the one part the dumps lack.
BackupFileEntry ReadMenuInto(DeviceSession& session, std::array<std::uint8_t, kBlockSize>& block) {
  const MenuBlockPlace menu = MenuBlockAt(session.identity.nModel);
  BackupFileEntry entry;
  entry.name = kBackupMenuName;
  entry.area = menu.area;
  entry.address = menu.address;
  block.fill(0xFF);
  CScsiDevice device = session.OpenDevice();
  if (!device.ReadBlockWithRetries(block, entry.area, entry.address)) {
    block.fill(0xFF);
    entry.unread.push_back({0, kBlockSize});
  }
  entry.size = kBlockSize;
  entry.sha256 = Sha256Hex(block);
  return entry;
}

std::string Shown(bool has, const std::string& text) { return has ? text : std::string(); }

// Newest first: by sequence, then UTC time, then the name's local time.
bool Newer(const BackupEntry& a, const BackupEntry& b) {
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
bool HoldsOnlyOurFiles(const std::string& folder, const BackupManifest& manifest,
                       std::string* problem) {
  const auto entries = ListFolder(folder);
  if (!entries) {
    *problem = "the folder cannot be listed";
    return false;
  }
  for (const auto& entry : *entries) {
    const bool ours = entry.kind == EntryKind::kFile &&
                      (entry.name == kBackupManifestName || entry.name == kBackupLockName ||
                       manifest.File(entry.name));
    if (!ours) {
      *problem = "it holds " + entry.name + ", which is no file of a backup";
      return false;
    }
  }
  return true;
}

std::uint64_t NextSequence(const std::string& work_folder) {
  std::uint64_t highest = 0;
  for (const auto& entry : ListBackups(work_folder)) {
    if (entry.manifest) highest = std::max(highest, entry.manifest->sequence);
  }
  return highest + 1;
}

// Whether a backup's job still runs: its lock is held by someone.
bool InUse(const std::string& folder) {
  if (EntryAt(folder + kBackupLockName) != EntryKind::kFile) return false;
  FileLock probe(folder + kBackupLockName, FileLock::Mode::kExclusive);
  return probe.Opened() && !probe.Held();
}

void ListInto(const std::string& backups, std::vector<BackupEntry>& found,
              std::vector<BackupEntry>& others) {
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
    entry.running = !entry.manifest->ended && InUse(entry.folder);
    found.push_back(std::move(entry));
  }
}

}  // namespace

std::string BackupsFolder(const std::string& work_folder) {
  return JoinPath(work_folder, kBackupsFolderName) + kPathSeparator;
}

BackupMade MakeBackup(DeviceSession& session, std::string_view job, const BackupPolicy& policy,
                      const CancelToken* stop) {
  BackupMade made;
  const auto stopped = [stop] { return stop && stop->Cancelled(); };
  constexpr const char* kStopped = "stopped before anything was written";
  if (policy.keep <= 0) return made;
  const DeviceIdentity& id = session.identity;
  const int code = id.nModel;
  const ModelInfo& model = ModelFor(code);
  const std::uint64_t fw_size = WholeBlocks(model.fw_area_size);
  const std::uint64_t data_size = model.data_area_size ? WholeBlocks(model.data_area_size) : 0;

  // Identification again also gives the manifest the versions of a session
  // that never had them read (the command line's menu write and erase).
  if (!DumpShowsDevice(session, session.fw_dump_path, fw_size) ||
      (data_size && !DumpShowsDevice(session, session.data_dump_path, data_size))) {
    ReadInstalledVersions(session, NoObserver(), stop);
  }
  if (stopped()) {
    made.problem = kStopped;
    return made;
  }

  std::string name_model(GetModelName(code, id.bOldHardware != 0));
  if (name_model.empty()) name_model = "model" + std::to_string(code);
  const std::string root = BackupsFolder(session.WorkFolder());
  if (!MakePrivateFolder(root.substr(0, root.size() - 1), &made.problem)) return made;
  RemoveStalePartials(root);
  const std::uint64_t sequence = NextSequence(session.WorkFolder());
  // Made under a hidden name and renamed into place once whole: a program
  // killed while it copies leaves no folder that looks like a backup.
  const std::string partial = CreateUniqueFolder(root + kPartialPrefix);
  if (partial.empty()) {
    made.problem = "cannot create a folder in " + root + ": " + ErrnoText();
    return made;
  }
  std::string folder = partial + kPathSeparator;
  // In use from the start: no program's retention takes it while it is made
  // or while its job runs.
  made.in_use = std::make_shared<FileLock>(folder + kBackupLockName, FileLock::Mode::kShared);
  const Moment moment = Now();

  BackupManifest& manifest = made.manifest;
  manifest.model = code;
  manifest.model_name = name_model;
  manifest.drive = session.Drive();
  manifest.created = moment.created;
  manifest.created_utc = moment.utc;
  manifest.sequence = sequence;
  manifest.firmware_version = FormatVersion(id.abFwVersion);
  manifest.voice_version = Shown(HasVoiceStep(code), FormatVersion(id.abVoiceVersion));
  manifest.database_version = Shown(HasDatabaseStep(code), FormatDbVersion(id.acDbVersion));
  manifest.signature_version = Shown(ShowsSignatureVersion(code), FormatVersion(id.abSigVersion));
  manifest.program_version = policy.program_version;
  manifest.job = std::string(job);
  manifest.label = policy.label;

  auto fail = [&](BackupMade& m) {
    m.in_use.reset();
    std::error_code ec;
    fs::remove_all(Utf8Path(folder), ec);  // half a backup is worse than none: it would look usable
    m.made = false;
    return m;
  };
  BackupFileEntry firmware;
  firmware.name = kBackupFirmwareName;
  firmware.area = AREA_FIRMWARE;
  firmware.address = FIRMWARE_BASE;
  if (!CopyInto(session.fw_dump_path, fw_size, folder + kBackupFirmwareName, firmware,
                &made.problem)) {
    return fail(made);
  }
  firmware.unread = session.Integrity().UntrustedRanges(session.fw_dump_path);
  manifest.files.push_back(firmware);
  if (stopped()) {
    made.problem = kStopped;
    return fail(made);
  }
  if (data_size) {
    BackupFileEntry data;
    data.name = kBackupDataName;
    data.area = AREA_DATA;
    data.address = 0;
    if (!CopyInto(session.data_dump_path, data_size, folder + kBackupDataName, data,
                  &made.problem)) {
      return fail(made);
    }
    data.unread = session.Integrity().UntrustedRanges(session.data_dump_path);
    manifest.files.push_back(data);
  }
  if (stopped()) {
    made.problem = kStopped;
    return fail(made);
  }
  std::array<std::uint8_t, kBlockSize> menu{};
  manifest.files.push_back(ReadMenuInto(session, menu));
  if (!WriteBytes(folder + kBackupMenuName, menu, &made.problem)) return fail(made);
  // The manifest goes last: a folder without one is no backup.
  if (!WriteManifest(folder, manifest, &made.problem)) return fail(made);
  // Into place under the name people read: the time it was taken. Two jobs
  // in the same millisecond on the same drive cannot happen; a clock set
  // back can, so a taken name moves on by a millisecond.
  for (int step = 0; step < 1000; ++step) {
    made.name = name_model + "-" + Stamp(moment, step) + "-d" + std::to_string(session.Drive());
    if (EntryAt(root + made.name)) continue;
    std::error_code ec;
    fs::rename(Utf8Path(partial), Utf8Path(root + made.name), ec);
    if (ec) {
      made.problem = "cannot name the backup " + root + made.name + ": " + ec.message();
      return fail(made);
    }
    made.made = true;
    made.folder = root + made.name + kPathSeparator;
    made.work_folder = session.WorkFolder();
    made.complete = manifest.Complete();
    return made;
  }
  made.problem = "cannot find a free backup name in " + root;
  return fail(made);
}

bool BackUpBeforeWriting(DeviceSession& session, std::string_view job, const BackupPolicy& policy,
                         JobObserver& observer, BackupMade* made, const CancelToken* stop) {
  *made = MakeBackup(session, job, policy, stop);
  if (stop && stop->Cancelled()) {
    // Stopped before the job's first write, which the token now refuses: the
    // device stays as it is, and a backup of it (cut short, or whole just as
    // the stop came) is not kept.
    if (made->made) {
      made->in_use.reset();
      std::error_code ec;
      fs::remove_all(Utf8Path(made->folder), ec);
    }
    *made = BackupMade{};
    return true;
  }
  if (policy.keep <= 0) return true;
  if (!made->made) return false;
  if (made->complete || observer.OnBackupIncomplete(made->name)) return true;
  // The user would not go on: the job ends here, having written nothing.
  JobEnd end;
  end.outcome = StableCode::kRefused;
  EndBackup(*made, end, policy);
  return false;
}

void EndBackup(BackupMade& made, const JobEnd& end, const BackupPolicy& policy,
               const std::string& also_keep) {
  if (!made.made) return;
  made.manifest.ended = true;
  made.manifest.outcome = end.outcome;
  made.manifest.results = end.results;
  made.manifest.after = end.after;
  std::string ignored;
  // Written anew in one step: a reader sees the running manifest or the
  // ended one, never half of either. One that cannot be written leaves the
  // job "running" in the manifest, which no restore takes by itself.
  WriteManifest(made.folder, made.manifest, &ignored);
  made.in_use.reset();
  std::vector<std::string> keep_names{made.name};
  if (!also_keep.empty()) keep_names.push_back(also_keep);
  PruneBackups(made.work_folder, made.manifest.model_name, policy.keep, keep_names);
}

BackupEntry ReadBackup(const std::string& folder_in) {
  BackupEntry entry;
  entry.folder = folder_in;
  if (!entry.folder.empty() && !EndsWithSeparator(entry.folder)) entry.folder += kPathSeparator;
  entry.name = Utf8Text(Utf8Path(entry.folder).parent_path().filename());
  const auto kind = EntryAt(entry.folder.substr(0, entry.folder.size() - 1));
  if (kind != EntryKind::kFolder) {
    entry.problem = kind == EntryKind::kLink ? "a link, not a backup folder" : "no such folder";
    return entry;
  }
  entry.manifest = ReadManifestFile(entry.folder + kBackupManifestName, &entry.problem);
  if (entry.manifest && !HoldsOnlyOurFiles(entry.folder, *entry.manifest, &entry.problem)) {
    entry.manifest.reset();
  }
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
    const auto hash = ec || size != file.size ? std::nullopt : Sha256OfFile(path);
    if (!hash || *hash != file.sha256) bad.push_back(file.name);
  }
  return bad;
}

void PruneBackups(const std::string& work_folder, std::string_view model_name, int keep,
                  const std::vector<std::string>& keep_names) {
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
  for (std::size_t i = static_cast<std::size_t>(keep); i < of_model.size(); ++i) {
    const BackupEntry& entry = of_model[i];
    if (std::find(keep_names.begin(), keep_names.end(), entry.name) != keep_names.end()) continue;
    FileLock lock(entry.folder + kBackupLockName, FileLock::Mode::kExclusive);
    if (!lock.Held()) continue;  // a job or a restore of another program has it
    // Read again under the lock: only what is still ours goes, file by file.
    const BackupEntry now = ReadBackup(entry.folder);
    if (!now.manifest) continue;
    std::error_code ec;
    for (const auto& file : now.manifest->files) fs::remove(Utf8Path(entry.folder + file.name), ec);
    fs::remove(Utf8Path(entry.folder + kBackupManifestName), ec);
    lock.Release();
    fs::remove(Utf8Path(entry.folder + kBackupLockName), ec);
    fs::remove(Utf8Path(entry.folder), ec);  // only when nothing else is left in it
  }
}

}  // namespace velmora
