/*
 * Puts a backup's firmware, data memory or menu settings back on the device, and picks which
 * backup to restore. RestoreBackup checks the backup against its manifest and the connected model,
 * makes a new backup of what it may overwrite, and only then hands each part to WritePart, which
 * sends just the blocks that differ. The session's dumps stand for the device's firmware and data
 * memory: WritePart compares against them and updates them after a write, and
 * ChooseBackupToRestore hashes them to find the backup whose recorded end state the device still
 * shows.
 */
#include "engine/restore.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <tuple>

#include "device/device_session.h"
#include "device/dump_integrity.h"
#include "device/model_catalogue.h"
#include "device/result_codes.h"
#include "device/scsi_device.h"
#include "engine/block_loop.h"
#include "platform/file_lock.h"
#include "platform/file_search.h"
#include "platform/new_file.h"
#include "platform/path_join.h"
#include "versions/flash_dump.h"
#include "versions/read_installed_versions.h"
#include "versions/sha256.h"

namespace velmora {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Rounds up to whole blocks: 0 stays 0, and one byte more than a block gives two blocks. The sum
// is made in 64 bits, so a size near 4 GiB does not wrap.
std::uint64_t WholeBlocks(std::uint32_t size) {
  return (std::uint64_t{size} + kBlockSize - 1) / kBlockSize * kBlockSize;
}

// The result has exactly size bytes whatever happens: what a missing or short file does not supply
// stays 0xFF. WritePart relies on that length when it compares by offset.
Bytes ReadWhole(const std::string& path, std::uint64_t size) {
  Bytes bytes(size, 0xFF);
  std::ifstream in(path, std::ios::binary);
  if (in) in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  return bytes;
}

// Ranges are half open, so a range that ends where the other begins does not overlap it.
bool Overlaps(const std::vector<ByteRange>& ranges, std::uint64_t first, std::uint64_t end) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [&](const ByteRange& r) { return r.first < end && first < r.second; });
}

// Progress over all runs of one part: the block loop counts each run from 0.
class PartProgress : public JobObserver {
 public:
  // Stages and component ends are not passed on by this class; WritePart reports those to the
  // outer observer itself.
  PartProgress(JobObserver& to, std::uint64_t total) : to_(to), total_(total) {}
  void OnProgress(std::uint64_t done, std::uint64_t) override { to_.OnProgress(before_ + done, total_); }
  void OnNotice(TextId text, NoticeKind kind) override { to_.OnNotice(text, kind); }
  // Call it after the run's loop has returned. With runs of two blocks and one block, the second
  // run then reports from two blocks upwards, out of a total of three.
  void RunEnded(std::uint64_t bytes) { before_ += bytes; }

 private:
  JobObserver& to_;
  std::uint64_t total_;
  std::uint64_t before_ = 0;
};

// One offset serves the backup's file, the dump and the device alike: the byte at file offset n
// belongs at device address base + n. Only from up to, but not including, to is compared and
// written.
struct Part {
  RestorePart part;
  Component component;
  const char* file;
  std::uint64_t file_size;  // what the backup's file must hold
  std::uint8_t area;
  std::uint32_t base;         // device address of the file's first byte
  std::uint64_t from, to;     // file offsets this part writes
  std::string device_dump;    // the device's present bytes (a fresh dump); empty: read here
};

// The order of the list is the order of writing: firmware, data memory, settings. Each Part copies
// the dump path the session has at this moment, so a list made before a new dump can name an old
// one.
std::vector<Part> PartsOf(const DeviceSession& session, unsigned wanted) {
  const int code = session.identity.nModel;
  const ModelInfo& model = ModelFor(code);
  std::vector<Part> parts;
  if (wanted & kRestoreFirmware) {
    // Below the image start lies what no update writes (the loader): it is
    // never written back either.
    const std::uint64_t size = WholeBlocks(model.fw_area_size);
    parts.push_back({kRestoreFirmware, Component::kFirmware, kBackupFirmwareName, size,
                     AREA_FIRMWARE, FIRMWARE_BASE, FirmwareImageStart(code), size,
                     session.fw_dump_path});
  }
  // Asking for data memory on a model that has none adds no part; it is no error unless the list
  // ends up empty.
  if ((wanted & kRestoreData) && model.data_area_size) {
    const std::uint64_t size = WholeBlocks(model.data_area_size);
    parts.push_back({kRestoreData, Component::kDataMemory, kBackupDataName, size, AREA_DATA, 0, 0,
                     size, session.data_dump_path});
  }
  if (wanted & kRestoreMenu) {
    const MenuBlockPlace menu = MenuBlockAt(code);
    parts.push_back({kRestoreMenu, Component::kMenu, kBackupMenuName, kBlockSize, menu.area,
                     menu.address, 0, kBlockSize, {}});
  }
  return parts;
}

// The device's present bytes of a part, and the ranges of them not read.
Bytes PresentBytes(DeviceSession& session, const Part& part, std::vector<ByteRange>* unread) {
  if (!part.device_dump.empty()) {
    *unread = session.Integrity().UntrustedRanges(part.device_dump);
    return ReadWhole(part.device_dump, part.file_size);
  }
  // The settings part carries no dump, so its single block is read straight from the device. If
  // that fails, the whole block is reported unread and WritePart counts it as different.
  Bytes block(kBlockSize, 0xFF);
  CScsiDevice device = session.OpenDevice();
  const bool ok = device.ReadBlockWithRetries(block, part.area, part.base) != 0;
  if (!ok) unread->push_back({0, kBlockSize});
  return block;
}

RestorePartResult WritePart(DeviceSession& session, const Part& part, const std::string& folder,
                            const BackupFileEntry& entry, JobObserver& observer,
                            const CancelToken& cancel, RestoreResult& result) {
  RestorePartResult out;
  out.part = part.part;
  out.component = part.component;
  const Bytes backup = ReadWhole(folder + part.file, part.file_size);
  std::vector<ByteRange> present_unread;
  Bytes present = PresentBytes(session, part, &present_unread);

  // Runs of blocks that differ; a block the device did not give counts as
  // different, one the backup did not give is left alone.
  std::vector<ByteRange> runs;
  // With blocks 2, 3 and 5 different, the runs are blocks 2 to 3 and block 5 alone. Each run
  // becomes one call of the block loop.
  for (std::uint64_t at = part.from; at < part.to; at += kBlockSize) {
    const std::uint64_t end = at + kBlockSize;
    const bool differs = Overlaps(present_unread, at, end) ||
                         !std::equal(backup.begin() + at, backup.begin() + end, present.begin() + at);
    if (!differs) continue;
    // Tested only after the comparison, so skipped counts just the blocks that would have been
    // written, not every gap in the backup.
    if (Overlaps(entry.unread, at, end)) {
      ++out.skipped;
      continue;
    }
    // An equal or skipped block leaves a gap between the last run's end and this offset, which
    // starts a new run.
    if (!runs.empty() && runs.back().second == at) {
      runs.back().second = end;
    } else {
      runs.push_back({at, end});
    }
  }
  // Nothing is sent, so the component ends with the default result and no range is added to
  // result.written.
  if (runs.empty()) {
    observer.OnComponentEnded(part.component, {});
    return out;
  }
  std::uint64_t total = 0;
  for (const auto& run : runs) total += run.second - run.first;

  observer.OnStage(part.component, Stage::kWriting);
  PartProgress progress(observer, total);
  CScsiDevice device = session.OpenDevice();
  std::ifstream file(folder + part.file, std::ios::binary);
  ComponentEnd end;
  end.outcome = STEP_UPDATED;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto [first, last] = runs[i];
    // A read that hit the end of the file leaves the stream in a failed state, in which seekg does
    // nothing; clearing it first lets the next run start at its own offset.
    file.clear();
    file.seekg(static_cast<std::streamoff>(first));
    BlockLoopPlan plan;
    plan.area = part.area;
    plan.start = part.base + static_cast<std::uint32_t>(first);
    plan.length = static_cast<std::uint32_t>(last - first);
    // Only the first firmware run has the first-block rule, whichever block it begins with; later
    // runs and the other parts go without it.
    plan.first_block_rule = part.part == kRestoreFirmware && i == 0;
    const BlockLoopResult loop = RunBlockLoop(device, file, plan, progress, cancel);
    progress.RunEnded(last - first);
    end.touched = end.touched || loop.writes_sent > 0;
    // The end of the blocks the loop counted: a run starting at block 4 with two blocks done ends
    // at the start of block 6. The copy below is capped at the run's end.
    const std::uint64_t done_end = first + std::uint64_t{static_cast<std::uint32_t>(loop.blocks)} * kBlockSize;
    // Blocks read back equal now hold the backup's bytes.
    std::copy(backup.begin() + first, backup.begin() + std::min(done_end, last), present.begin() + first);
    out.blocks += static_cast<std::uint32_t>(loop.blocks);
    // A run counts as written only when all three hold; anything else falls through to the failure
    // handling, and the part's remaining runs are not tried.
    if (loop.end == BlockLoopEnd::kFinished && loop.last_read_ok && done_end >= last) continue;
    // This marks the whole run, including blocks counted as done, and so also keeps the part from
    // getting a hash below.
    present_unread.push_back({first, last});  // the device's bytes there are not known
    // Abandoned and stopped set a flag in result that ends the whole restore. Any other failure
    // ends only this part, and RestoreBackup goes on to the next.
    if (loop.end == BlockLoopEnd::kAbandoned) {
      end.outcome = STEP_ABANDONED;
      end.code = kCodeAbandoned;
      result.abandoned = true;
    } else if (loop.end == BlockLoopEnd::kStopped) {
      end.outcome = STEP_FAILED;
      end.code = kCodeStopped;
      result.stopped = true;
    } else {
      end.outcome = STEP_FAILED;
      end.code = loop.end == BlockLoopEnd::kGaveUp ? kCodeVerifyFailed : kCodeReadFailed;
    }
    end.failure = ResultCodeText(end.code);
    break;
  }

  // The session's dump shows what the device holds now, so that a later job
  // (or backup) of this session need not read it again.
  if (!part.device_dump.empty()) {
    // The dump is rewritten from memory rather than read from the device again, also after a
    // failed run, since earlier runs may have changed the device.
    NewFile dump(part.device_dump, 64 * 1024);
    DumpIntegrity& integrity = session.Integrity();
    if (dump.ok() && dump.Write(present) && dump.Commit()) {
      // The old marks describe the replaced file, so they go first; clearing after the loop would
      // wipe the new ones.
      integrity.ClearDumpIntegrity(part.device_dump);
      for (const auto& r : present_unread)
        integrity.MarkRangeUntrusted(part.device_dump, r.first, r.second - r.first);
    } else {
      // The new dump was not put in place, so no byte of the file can be relied on to match the
      // device.
      integrity.MarkRangeUntrusted(part.device_dump, 0, part.file_size);
    }
  }
  out.outcome = end.outcome;
  out.code = end.code;
  out.touched = end.touched;
  // The range spans the whole part, not just the runs, so that its hash can later be checked
  // against the device in one piece.
  if (out.touched) {
    WrittenRange range;
    range.component = part.component;
    range.area = part.area;
    range.first = part.base + static_cast<std::uint32_t>(part.from);
    range.end = part.base + static_cast<std::uint32_t>(part.to);
    // The hash is taken over the bytes now on the device, so blocks skipped for gaps in the backup
    // count with their present contents. Without a hash the field stays empty, which Holds can
    // never match.
    if (end.outcome == STEP_UPDATED && !Overlaps(present_unread, part.from, part.to)) {
      range.sha256 = Sha256Hex(std::span<const std::uint8_t>(present).subspan(
          part.from, part.to - part.from));
    }
    result.written.push_back(std::move(range));
  }
  observer.OnComponentEnded(part.component, end);
  return out;
}

std::string ModelText(int code) {
  const std::string_view name = GetModelName(code);
  return "model " + std::to_string(code) + (name.empty() ? "" : " (" + std::string(name) + ")");
}

std::string PartKey(RestorePart part) {
  switch (part) {
    case kRestoreFirmware: return "firmware";
    case kRestoreData: return "data";
    default: return "menu";
  }
}

// What the device holds now in a range, as the SHA-256 of the session's
// dumps there (the settings block read from the device): nothing when a
// byte of it was not read.
class PresentHashes {
 public:
  explicit PresentHashes(DeviceSession& session) : session_(session) {}

  // Each range is hashed once and the answer kept, a failed one included, so several backups
  // naming the same range cost one reading. The answers hold only while nothing is written to the
  // device.
  bool Holds(const WrittenRange& range) {
    const auto key = std::tuple(range.area, range.first, range.end);
    auto it = hashes_.find(key);
    if (it == hashes_.end()) it = hashes_.emplace(key, HashOf(range)).first;
    return it->second && *it->second == range.sha256;
  }

 private:
  std::optional<std::string> HashOf(const WrittenRange& range) {
    if (range.area == AREA_SETTINGS) {
      Bytes block(kBlockSize, 0xFF);
      // In this area only the one settings block can be checked; a range of any other extent
      // counts as unknown.
      if (range.first != kMenuAddressA || range.end != kMenuAddressA + kBlockSize) {
        return std::nullopt;
      }
      CScsiDevice device = session_.OpenDevice();
      if (!device.ReadBlockWithRetries(block, AREA_SETTINGS, kMenuAddressA)) return std::nullopt;
      return Sha256Hex(block);
    }
    // Every other area is looked up in the data dump, which also covers a settings block kept in
    // data memory.
    const bool firmware = range.area == AREA_FIRMWARE;
    const std::string& dump = firmware ? session_.fw_dump_path : session_.data_dump_path;
    const std::uint64_t base = firmware ? FIRMWARE_BASE : 0;
    // These tests also keep the two unsigned subtractions below from wrapping.
    if (dump.empty() || range.first < base || range.end <= range.first) return std::nullopt;
    const std::uint64_t offset = range.first - base;
    const std::uint64_t length = range.end - range.first;
    if (!session_.Integrity().IsRangeTrusted(dump, offset, length)) return std::nullopt;
    std::ifstream in(dump, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    Sha256 hash;
    std::vector<std::uint8_t> chunk(64 * 1024);
    std::uint64_t left = length;
    // A length of 150000 is read as 65536, 65536 and 18928 bytes. If the dump did not open, the
    // loop never runs and left stays above 0.
    while (left > 0 && in) {
      const auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(chunk.size(), left));
      in.read(reinterpret_cast<char*>(chunk.data()), want);
      const auto got = static_cast<std::size_t>(in.gcount());
      if (got == 0) break;
      hash.Update({chunk.data(), got});
      left -= got;
    }
    if (left != 0) return std::nullopt;  // the dump ends early: not the device's bytes
    return HexDigest(hash.Final());
  }

  DeviceSession& session_;
  std::map<std::tuple<std::uint8_t, std::uint32_t, std::uint32_t>, std::optional<std::string>>
      hashes_;
};

}  // namespace

unsigned RestorePartsOfModel(int model) {
  return kRestoreFirmware | kRestoreMenu | (ModelFor(model).data_area_size ? kRestoreData : 0u);
}

RestoreResult RestoreBackup(DeviceSession& session, const RestoreRequest& request,
                            JobObserver& observer, const CancelToken& cancel) {
  RestoreResult result;
  // Used only before the first write. The returned copy keeps whatever result already holds, such
  // as the backup made.
  auto refuse = [&result](RestoreRefusal why, std::string detail) {
    result.refusal = why;
    result.detail = std::move(detail);
    return result;
  };
  // In use from here on, so that no program's retention removes it while its
  // files are read. A backup that cannot have a lock file (on read-only
  // media, say) is outside every retention anyway.
  const std::string folder =
      EndsWithSeparator(request.backup_folder) ? request.backup_folder
                                               : request.backup_folder + kPathSeparator;
  // Declared at function level so that the shared lock lasts through the writes, which read the
  // backup's files again.
  std::optional<FileLock> in_use;
  if (EntryAt(folder.substr(0, folder.size() - 1)) == EntryKind::kFolder) {
    in_use.emplace(folder + kBackupLockName, FileLock::Mode::kShared);
    if (in_use->Opened() && !in_use->Held()) {
      return refuse(RestoreRefusal::kUnreadable, "the backup is being removed");
    }
  }
  const BackupEntry entry = ReadBackup(request.backup_folder);
  if (!entry.manifest) return refuse(RestoreRefusal::kUnreadable, entry.problem);
  const BackupManifest& manifest = *entry.manifest;
  const int model = session.identity.nModel;
  if (manifest.model != model) {
    return refuse(RestoreRefusal::kOtherModel, "the backup is of " + ModelText(manifest.model) +
                                                   ", the device is " + ModelText(model));
  }
  const auto mismatched = MismatchedBackupFiles(entry.folder, manifest);
  if (!mismatched.empty()) {
    std::string names;
    for (const auto& name : mismatched) names += (names.empty() ? "" : ", ") + name;
    return refuse(RestoreRefusal::kTampered, names);
  }
  // This first list serves only the checks; the writing loop builds its own.
  const auto parts = PartsOf(session, request.parts);
  if (parts.empty()) return refuse(RestoreRefusal::kNoSuchPart, "nothing of this model asked for");
  for (const Part& part : parts) {
    // These checks let the later loop dereference manifest.File without testing it, and settle
    // that the file has the size WritePart reads.
    const BackupFileEntry* file = manifest.File(part.file);
    if (!file || file->size != part.file_size) {
      return refuse(RestoreRefusal::kNoSuchPart, part.file);
    }
    // Gaps outside the part's written range do not matter, such as those below the firmware image
    // start. With force, WritePart leaves the blocks in the gaps alone.
    if (!request.force && Overlaps(file->unread, part.from, part.to)) {
      return refuse(RestoreRefusal::kIncomplete, part.file);
    }
  }

  // Compared with what the device holds now: the dumps of identification
  // may be older than jobs since.
  if (!request.dumps_fresh) ReadInstalledVersions(session, observer, &cancel);
  if (!BackUpBeforeWriting(session, "restore", request.backup, observer, &result.backup,
                           &cancel)) {
    // An empty problem means the user would not go on; a text means the backup itself could not be
    // made.
    return refuse(result.backup.problem.empty() ? RestoreRefusal::kDeclined
                                                : RestoreRefusal::kBackupFailed,
                  result.backup.problem);
  }
  observer.OnStage(Component::kNone, Stage::kStarted);
  // Built again so that the parts carry the dump paths the session has after the reading above.
  for (const Part& part : PartsOf(session, request.parts)) {
    result.parts.push_back(WritePart(session, part, entry.folder, *manifest.File(part.file),
                                     observer, cancel, result));
    // Parts not reached have no entry in result.parts, and so none in the manifest's results.
    if (result.abandoned || result.stopped) break;
  }
  JobEnd end;
  end.outcome = StableCode::kSame;
  for (const auto& part : result.parts) {
    const StableCode code = StableCodeOf(part.outcome, part.code);
    end.results.emplace_back(PartKey(part.part), code);
    // Updated replaces same, and the first failure replaces either and then stays: same, updated,
    // failed ends as failed, and a second, different failure does not change it.
    if (code == StableCode::kUpdated && end.outcome == StableCode::kSame) end.outcome = code;
    if (code != StableCode::kUpdated && code != StableCode::kSame &&
        (end.outcome == StableCode::kSame || end.outcome == StableCode::kUpdated)) {
      end.outcome = code;
    }
  }
  end.after = result.written;
  EndBackup(result.backup, end, request.backup, entry.name);
  return result;
}

// Chooses only when the answer is unique: the one backup with the label, or without a label the
// one whose recorded end state matches the device. Otherwise chosen stays empty, while matching
// and candidates still list the names and entries. Backups made by a restore are candidates but
// never match.
BackupChoice ChooseBackupToRestore(DeviceSession& session, const std::string& work_folder,
                                   const std::string& label) {
  BackupChoice choice;
  PresentHashes present(session);
  std::vector<BackupEntry> labelled;
  for (auto& entry : ListBackups(work_folder)) {
    if (!entry.manifest || entry.manifest->model != session.identity.nModel) continue;
    const BackupManifest& m = *entry.manifest;
    const bool of_a_write = m.job != "restore";
    if (!label.empty() && of_a_write && m.label == label) labelled.push_back(entry);
    // The cheap tests come first, because Holds may have to read the device or hash a whole dump.
    if (label.empty() && of_a_write && m.AfterStateKnown() &&
        std::all_of(m.after.begin(), m.after.end(),
                    [&](const WrittenRange& r) { return present.Holds(r); })) {
      choice.matching.push_back(entry.name);
      if (!choice.chosen) choice.chosen = entry;
    }
    // The move comes last: m refers into entry, and the copies above need it whole.
    choice.candidates.push_back(std::move(entry));
  }
  if (!label.empty()) {
    choice.chosen.reset();
    for (const auto& entry : labelled) choice.matching.push_back(entry.name);
    if (labelled.size() == 1) choice.chosen = labelled.front();
  } else if (choice.matching.size() != 1) {
    // With two or more matches the first was only provisional, so it is dropped.
    choice.chosen.reset();
  }
  return choice;
}

}  // namespace velmora
