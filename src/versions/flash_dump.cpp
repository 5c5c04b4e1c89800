#include "versions/flash_dump.h"

#include <algorithm>
#include <array>
#include <vector>

#include "app/window_port.h"
#include "device/drive_slots.h"
#include "device/model_catalogue.h"
#include "device/scsi_device.h"
#include "device/shared_state.h"
#include "platform/new_file.h"
#include "platform/work_folder.h"
#include "res/texts.h"
#include "versions/dump_integrity.h"

namespace velmora {
namespace {

// A block read is tried this often before its place in the file is given up.
constexpr int kReadAttempts = 3;
// This many blocks in a row that cannot be read mean the device has stopped
// answering: the rest of the dump would only be thousands of failing commands.
constexpr int kLostDeviceRun = 8;

using Block = std::array<std::uint8_t, kBlockSize>;

struct CopyPlan {
  std::uint8_t area = AREA_DATA;
  std::uint32_t start = 0;   // device address of the first block
  std::uint32_t blocks = 1;  // number of blocks, at least one
  // Progress is the address reached over this size, in whole percent; 0: none.
  std::uint32_t progress_size = 0;
};

struct CopyOutcome {
  bool device_lost = false;
};

// One open device, one open file: the block loop with retries, the 0xFF
// filler for unreadable blocks and the record of what cannot be trusted.
class BlockCopier {
 public:
  BlockCopier(CScsiDevice& device, NewFile& file, const std::string& path)
      : device_(device), file_(file), path_(path) {}

  CopyOutcome Run(const CopyPlan& plan, WindowPort* port, int element) {
    CopyOutcome outcome;
    int failed_in_row = 0;
    int last_position = -1;
    for (std::uint32_t index = 0; index < plan.blocks; ++index) {
      const std::uint64_t offset = std::uint64_t{index} * kBlockSize;
      const std::uint32_t address = plan.start + index * kBlockSize;
      if (ReadWithRetries(plan.area, address)) {
        failed_in_row = 0;
      } else {
        block_.fill(0xFF);
        MarkRangeUntrusted(path_, offset, kBlockSize);
        ++failed_in_row;
      }
      if (!Write(offset, plan.blocks)) return outcome;
      if (port && plan.progress_size > 0) {
        const float done = static_cast<float>(address + kBlockSize);
        const int position = static_cast<int>(done / static_cast<float>(plan.progress_size) * 100);
        // One call per whole percent: each call may wait for the window's thread.
        if (position != last_position) port->StatusSetPos(element, position);
        last_position = position;
      }
      if (failed_in_row >= kLostDeviceRun) {
        if (index + 1 < plan.blocks) FillRest(index + 1, plan.blocks);
        outcome.device_lost = true;
        return outcome;
      }
    }
    return outcome;
  }

 private:
  bool ReadWithRetries(std::uint8_t area, std::uint32_t address) {
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
      if (device_.ReadBlock(block_, area, address)) return true;
    }
    return false;
  }

  // A file that cannot take the block (disk full) keeps what it has; the rest
  // of the dump is recorded as untrusted so nothing is read from its absence.
  bool Write(std::uint64_t offset, std::uint32_t blocks) {
    if (file_.Write(block_)) return true;
    MarkRangeUntrusted(path_, offset, std::uint64_t{blocks} * kBlockSize - offset);
    return false;
  }

  void FillRest(std::uint32_t from, std::uint32_t blocks) {
    block_.fill(0xFF);
    const std::uint64_t offset = std::uint64_t{from} * kBlockSize;
    MarkRangeUntrusted(path_, offset, std::uint64_t{blocks} * kBlockSize - offset);
    for (std::uint32_t index = from; index < blocks; ++index) {
      if (!Write(std::uint64_t{index} * kBlockSize, blocks)) return;
    }
  }

  CScsiDevice& device_;
  NewFile& file_;
  const std::string& path_;
  Block block_{};
};

struct DumpResult {
  std::string path;
  CopyOutcome outcome;
};

// The frame every dump shares: the device of g_nDeviceDrive with its slot,
// the file created anew in the work folder, the copy, and both closed again.
// before_copy runs once the device is open (the slot is then known).
template <typename BeforeCopy>
DumpResult RunDump(const std::string& file_name, const CopyPlan& plan, WindowPort* port,
                   BeforeCopy before_copy) {
  CScsiDevice device;
  device.SetDrive(g_nDeviceDrive);
  device.Open();
  const int element = port ? FindDriveSlot(g_nDeviceDrive) : -1;
  WindowPort* shown = element >= 0 ? port : nullptr;
  before_copy(shown, element);

  DumpResult result;
  result.path = GetModuleFolder() + file_name;
  ClearDumpIntegrity(result.path);
  const std::uint64_t length = std::uint64_t{plan.blocks} * kBlockSize;
  // Blocks go out in batches: one system call per 1 KiB block cost as much
  // as the device command itself. The dump is made under a new name and put
  // in place when complete: a link left at the name is replaced, not followed.
  NewFile file(result.path, 64 * 1024);
  if (file.ok()) {
    BlockCopier copier(device, file, result.path);
    result.outcome = copier.Run(plan, shown, element);
    if (!file.Commit()) MarkRangeUntrusted(result.path, 0, length);
  } else {
    // Whatever lies at the path is not this device's memory.
    MarkRangeUntrusted(result.path, 0, length);
  }
  device.Close();
  return result;
}

std::uint32_t BlocksFor(std::uint32_t length) {
  return std::max<std::uint32_t>(1, (length + kBlockSize - 1) / kBlockSize);
}

}  // namespace

std::uint32_t GetFirmwareAreaSize() { return ModelFor(g_Device.nModel).fw_area_size; }

std::uint32_t GetDataAreaSize() { return ModelFor(g_Device.nModel).data_area_size; }

std::string DumpFirmwareArea(const std::string& file_name) {
  CopyPlan plan;
  plan.area = AREA_FIRMWARE;
  plan.start = FIRMWARE_BASE;
  plan.blocks = BlocksFor(GetFirmwareAreaSize());
  return RunDump(file_name, plan, nullptr, [](WindowPort*, int) {}).path;
}

std::string DumpDataArea(const std::string& file_name, WindowPort* port, std::string_view text) {
  if (text.empty()) text = txt::kCheckingVersion;
  const std::uint32_t size = GetDataAreaSize();
  CopyPlan plan;
  plan.area = AREA_DATA;
  plan.start = 0;
  plan.blocks = BlocksFor(size);
  plan.progress_size = size;
  WindowPort* shown = nullptr;
  int element = -1;
  const DumpResult result =
      RunDump(file_name, plan, port, [&](WindowPort* status, int status_element) {
        shown = status;
        element = status_element;
        if (shown) shown->StatusSetText(element, text);
      });
  if (shown) {
    shown->StatusSetText(element, result.outcome.device_lost ? txt::kConnectionError : txt::kReady);
  }
  return result.path;
}

std::string DumpDataRange(const std::string& file_name, std::uint32_t start, std::int32_t length) {
  CopyPlan plan;
  plan.area = AREA_DATA;
  plan.start = start;
  plan.blocks = length <= 0 ? 1 : BlocksFor(static_cast<std::uint32_t>(length));
  return RunDump(file_name, plan, nullptr, [](WindowPort*, int) {}).path;
}

}  // namespace velmora
