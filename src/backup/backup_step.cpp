#include "backup/backup_step.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "backup/backup_names.h"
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

std::string ErrnoText() { return std::strerror(errno); }

Result<void> MakePrivateFolder(const std::string& path) {
  const auto made = CreateOwnFolder(path);
  if (made) return {};
  // Only a folder itself, never a link to one: writes must not leave the work folder.
  if (EntryAt(path) == EntryKind::kFolder) return {};
  return Fail("cannot create the folder " + path + ": " +
              (EntryAt(path) == EntryKind::kLink ? std::string("a link is in the way")
                                                 : made.error()));
}

// ---- Writing the files.

// Copies a dump into the backup, hashing it on the way; the file is put in
// place only once every byte is on disk.
Result<void> CopyInto(const std::string& from, std::uint64_t expected, const std::string& to,
                      BackupFileEntry& entry) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return Fail("cannot read the dump " + from);
  NewFile out(to, 64 * 1024);
  if (!out.ok()) return Fail("cannot write " + to + ": " + ErrnoText());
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
      return Fail("cannot write " + to + ": " + ErrnoText());
    }
    copied += got;
  }
  if (copied != expected || in.peek() != std::ifstream::traits_type::eof()) {
    return Fail("the dump " + from + " does not hold the whole memory");
  }
  if (!out.Commit()) return Fail("cannot write " + to + ": " + ErrnoText());
  entry.sha256 = HexDigest(hash.Final());
  entry.size = copied;
  return {};
}

Result<void> WriteBytes(const std::string& to, std::span<const std::uint8_t> bytes) {
  NewFile out(to);
  if (!out.ok() || !out.Write(bytes) || !out.Commit()) {
    return Fail("cannot write " + to + ": " + ErrnoText());
  }
  return {};
}

Result<void> WriteManifest(const std::string& folder, const BackupManifest& manifest) {
  const std::string json = ManifestToJson(manifest);
  return WriteBytes(folder + kBackupManifestName,
                    {reinterpret_cast<const std::uint8_t*>(json.data()), json.size()});
}

// Whether a step went well; a failure's reason goes into the backup's problem.
bool Done(const Result<void>& step, BackupMade& made) {
  if (!step) made.problem = step.error();
  return step.has_value();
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

}  // namespace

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
  if (!Done(MakePrivateFolder(root.substr(0, root.size() - 1)), made)) return made;
  RemoveStalePartialBackups(root);
  const std::uint64_t sequence = NextBackupSequence(session.WorkFolder());
  // Made under a hidden name and renamed into place once whole: a program
  // killed while it copies leaves no folder that looks like a backup.
  const std::string partial = CreateUniqueFolder(root + kPartialBackupPrefix);
  if (partial.empty()) {
    made.problem = "cannot create a folder in " + root + ": " + ErrnoText();
    return made;
  }
  std::string folder = partial + kPathSeparator;
  // In use from the start: no program's retention takes it while it is made
  // or while its job runs.
  made.in_use = std::make_shared<FileLock>(folder + kBackupLockName, FileLock::Mode::kShared);
  const BackupMoment moment = BackupMomentNow();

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
  if (!Done(CopyInto(session.fw_dump_path, fw_size, folder + kBackupFirmwareName, firmware),
            made)) {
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
    if (!Done(CopyInto(session.data_dump_path, data_size, folder + kBackupDataName, data),
              made)) {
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
  if (!Done(WriteBytes(folder + kBackupMenuName, menu), made)) return fail(made);
  // The manifest goes last: a folder without one is no backup.
  if (!Done(WriteManifest(folder, manifest), made)) return fail(made);
  // Into place under the name people read: the time it was taken. Two jobs
  // in the same millisecond on the same drive cannot happen; a clock set
  // back can, so a taken name moves on by a millisecond.
  for (int step = 0; step < 1000; ++step) {
    made.name = name_model + "-" + BackupStamp(moment, step) + "-d" + std::to_string(session.Drive());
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
  // Written anew in one step: a reader sees the running manifest or the
  // ended one, never half of either. One that cannot be written leaves the
  // job "running" in the manifest, which no restore takes by itself.
  (void)WriteManifest(made.folder, made.manifest);
  made.in_use.reset();
  std::vector<std::string> keep_names{made.name};
  if (!also_keep.empty()) keep_names.push_back(also_keep);
  PruneBackups(made.work_folder, made.manifest.model_name, policy.keep, keep_names);
}

}  // namespace velmora
