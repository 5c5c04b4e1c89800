#include "versions/flash_dump.h"

#include <algorithm>
#include <array>
#include <vector>

#include "device/device_session.h"
#include "device/dump_integrity.h"
#include "device/job_events.h"
#include "device/model_catalogue.h"
#include "device/scsi_device.h"
#include "platform/new_file.h"
#include "res/texts.h"

namespace velmora {
namespace {

// This many blocks in a row that cannot be read mean the device has stopped
// answering: the rest of the dump would only be thousands of failing commands.
constexpr int kLostDeviceRun = 8;

using Block = std::array<std::uint8_t, kBlockSize>;

struct CopyPlan {
  std::uint8_t area = AREA_DATA;
  std::uint32_t start = 0;   // device address of the first block
  std::uint32_t blocks = 1;  // number of blocks, at least one
  // Progress is the bytes read over this size, one event per block; 0: none.
  std::uint32_t progress_size = 0;
};

struct CopyOutcome {
  bool device_lost = false;
  bool stopped = false;
};

// One open device, one open file: the block loop with retries, the 0xFF
// filler for unreadable blocks and the record of what cannot be trusted.
class BlockCopier {
 public:
  BlockCopier(CScsiDevice& device, NewFile& file, const std::string& path, DumpIntegrity& integrity,
              const CancelToken* stop)
      : device_(device), file_(file), path_(path), integrity_(integrity), stop_(stop) {}

  CopyOutcome Run(const CopyPlan& plan, JobObserver& observer) {
    CopyOutcome outcome;
    int failed_in_row = 0;
    for (std::uint32_t index = 0; index < plan.blocks; ++index) {
      if (Stopped()) {
        outcome.stopped = true;
        return outcome;
      }
      const std::uint64_t offset = std::uint64_t{index} * kBlockSize;
      const std::uint32_t address = plan.start + index * kBlockSize;
      // A stop is looked at between the tries too: a device that does not
      // answer takes a command timeout for each.
      if (device_.ReadBlockWithRetries(block_, plan.area, address, stop_)) {
        failed_in_row = 0;
      } else {
        block_.fill(0xFF);
        integrity_.MarkRangeUntrusted(path_, offset, kBlockSize);
        ++failed_in_row;
      }
      if (!Write(offset, plan.blocks)) return outcome;
      if (plan.progress_size > 0) observer.OnProgress(address + kBlockSize, plan.progress_size);
      if (failed_in_row >= kLostDeviceRun) {
        if (index + 1 < plan.blocks) FillRest(index + 1, plan.blocks);
        outcome.device_lost = true;
        return outcome;
      }
    }
    return outcome;
  }

 private:
  bool Stopped() const { return stop_ && stop_->Cancelled(); }

  // A file that cannot take the block (disk full) keeps what it has; the rest
  // of the dump is recorded as untrusted so nothing is read from its absence.
  bool Write(std::uint64_t offset, std::uint32_t blocks) {
    if (file_.Write(block_)) return true;
    integrity_.MarkRangeUntrusted(path_, offset, std::uint64_t{blocks} * kBlockSize - offset);
    return false;
  }

  void FillRest(std::uint32_t from, std::uint32_t blocks) {
    block_.fill(0xFF);
    const std::uint64_t offset = std::uint64_t{from} * kBlockSize;
    integrity_.MarkRangeUntrusted(path_, offset, std::uint64_t{blocks} * kBlockSize - offset);
    for (std::uint32_t index = from; index < blocks; ++index) {
      if (!Write(std::uint64_t{index} * kBlockSize, blocks)) return;
    }
  }

  CScsiDevice& device_;
  NewFile& file_;
  const std::string& path_;
  DumpIntegrity& integrity_;
  const CancelToken* stop_;
  Block block_{};
};

struct DumpResult {
  std::string path;
  CopyOutcome outcome;
};

// The frame every dump shares: the session's device, the file created anew
// in its work folder, the copy, and both closed again.
DumpResult RunDump(DeviceSession& session, const std::string& file_name, const CopyPlan& plan,
                   JobObserver& observer, const CancelToken* stop = nullptr) {
  CScsiDevice device = session.OpenDevice();
  DumpResult result;
  result.path = DumpPath(session, file_name);
  DumpIntegrity& integrity = session.Integrity();
  integrity.ClearDumpIntegrity(result.path);
  const std::uint64_t length = std::uint64_t{plan.blocks} * kBlockSize;
  // Blocks go out in batches: one system call per 1 KiB block cost as much
  // as the device command itself. The dump is made under a new name and put
  // in place when complete: a link left at the name is replaced, not followed.
  NewFile file(result.path, 64 * 1024);
  if (file.ok()) {
    BlockCopier copier(device, file, result.path, integrity, stop);
    result.outcome = copier.Run(plan, observer);
    // A copy cut short by a stop is dropped: the file's writer removes it.
    if (result.outcome.stopped || !file.Commit()) {
      integrity.MarkRangeUntrusted(result.path, 0, length);
    }
  } else {
    // Whatever lies at the path is not this device's memory.
    integrity.MarkRangeUntrusted(result.path, 0, length);
  }
  return result;
}

}  // namespace

std::string DumpPath(const DeviceSession& session, const std::string& file_name) {
  // READ's copy is the user's: it stays in the work folder after the session.
  if (file_name == kReadFlashName) return session.WorkFolder() + file_name;
  return session.PathOf(file_name);
}

namespace {

std::uint32_t BlocksFor(std::uint32_t length) {
  return std::max<std::uint32_t>(1, (length + kBlockSize - 1) / kBlockSize);
}

}  // namespace

std::uint32_t GetFirmwareAreaSize(const DeviceSession& session) {
  return session.Model().fw_area_size;
}

std::uint32_t GetDataAreaSize(const DeviceSession& session) {
  return session.Model().data_area_size;
}

std::string DumpFirmwareArea(DeviceSession& session, const std::string& file_name,
                             const CancelToken* stop) {
  CopyPlan plan;
  plan.area = AREA_FIRMWARE;
  plan.start = FIRMWARE_BASE;
  plan.blocks = BlocksFor(GetFirmwareAreaSize(session));
  return RunDump(session, file_name, plan, NoObserver(), stop).path;
}

DumpOutcome DumpDataArea(DeviceSession& session, const std::string& file_name,
                         JobObserver& observer, const CancelToken* stop) {
  const std::uint32_t size = GetDataAreaSize(session);
  CopyPlan plan;
  plan.area = AREA_DATA;
  plan.start = 0;
  plan.blocks = BlocksFor(size);
  plan.progress_size = size;
  observer.OnStage(Component::kDataMemory, Stage::kReading);
  const DumpResult result = RunDump(session, file_name, plan, observer, stop);
  ComponentEnd end;
  end.outcome = result.outcome.device_lost || result.outcome.stopped ? STEP_FAILED : STEP_SAME;
  if (result.outcome.device_lost) end.failure = txt::kConnectionError;
  observer.OnComponentEnded(Component::kDataMemory, end);
  return {result.path, result.outcome.device_lost, result.outcome.stopped};
}

std::string DumpDataRange(DeviceSession& session, const std::string& file_name, std::uint32_t start,
                          std::int32_t length) {
  CopyPlan plan;
  plan.area = AREA_DATA;
  plan.start = start;
  plan.blocks = length <= 0 ? 1 : BlocksFor(static_cast<std::uint32_t>(length));
  return RunDump(session, file_name, plan, NoObserver()).path;
}

}  // namespace velmora
