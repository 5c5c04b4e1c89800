#include "engine/program_routines.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include "app/main_window.h"
#include "device/model_catalogue.h"
#include "device/scsi_device.h"
#include "device/shared_state.h"
#include "engine/block_loop.h"
#include "engine/compare_file_ranges.h"
#include "engine/package_header.h"
#include "engine/result_codes.h"
#include "res/resource.h"
#include "res/texts.h"
#include "versions/dump_integrity.h"
#include "versions/flash_dump.h"

namespace velmora {
namespace {

struct Routine {
  BlockLoopPlan plan;
  int field = 0;  // result field that shows "проверка.." during the read-back
  // Reads the written range back into a file; returns its path and where in
  // it the range begins.
  std::function<std::pair<std::string, std::uint32_t>(std::uint32_t length)> read_back;
};

int Run(MainWindow& window, const std::string& path, CScsiDevice& device,
        const StatusElement& element, Routine routine, std::uint32_t cut, bool* touched) {
  if (touched) *touched = false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return kCodeFileNotOpened;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  std::uint32_t length = ec ? 0 : static_cast<std::uint32_t>(size);
  length = length > cut ? length - cut : 0;
  if (routine.plan.fixed_blocks == 0) routine.plan.length = length;

  const BlockLoopResult loop = RunBlockLoop(device, file, routine.plan, element);
  file.close();
  if (touched) *touched = loop.writes_sent > 0;
  if (loop.end == BlockLoopEnd::kAbandoned) return kCodeAbandoned;
  if (loop.end == BlockLoopEnd::kStopped) return kCodeStopped;
  if (loop.end == BlockLoopEnd::kGaveUp) return kCodeVerifyFailed;

  if (window.m_bVerify) {
    window.port.SetText(routine.field, txt::kVerifying);
    const std::uint32_t compared = routine.plan.length;
    const auto [read_back, offset] = routine.read_back(compared);
    // A block the read-back could not read holds 0xFF in the file; that must
    // not confirm a block that was meant to be erased.
    if (!IsRangeTrusted(read_back, offset, compared) ||
        !CompareFileRanges(read_back, offset, path, 0, compared, true)) {
      return kCodeVerifyFailed;
    }
  }
  return loop.last_read_ok ? kCodeWritten : kCodeReadFailed;
}

std::function<std::pair<std::string, std::uint32_t>(std::uint32_t)> DataReadBack(
    const char* name, std::uint32_t start) {
  return [name, start](std::uint32_t length) {
    return std::pair{DumpDataRange(name, start, static_cast<std::int32_t>(length)),
                     std::uint32_t{0}};
  };
}

}  // namespace

int ProgramFirmware(MainWindow& window, const std::string& path, CScsiDevice& device,
                    const StatusElement& element, bool* touched) {
  const ModelInfo& model = ModelFor(g_Device.nModel);
  const std::uint32_t start = model.fw_write_start;
  // Models that write from 0x08006000 keep the file's layout from 0x08003000:
  // the last 0x3000 bytes of the file have no room and are not written.
  const std::uint32_t cut = start - (FIRMWARE_BASE + kFirmwareCompareOffset);
  Routine routine;
  routine.plan.area = AREA_FIRMWARE;
  routine.plan.start = start;
  routine.plan.first_block_rule = true;
  routine.field = IDC_RESULT_FW;
  routine.read_back = [start](std::uint32_t) {
    return std::pair{DumpFirmwareArea(kVerifyFwName), start - FIRMWARE_BASE};
  };
  return Run(window, path, device, element, std::move(routine), cut, touched);
}

int ProgramVoice(MainWindow& window, const std::string& path, CScsiDevice& device,
                 const StatusElement& element, bool* touched) {
  Routine routine;
  routine.plan.area = AREA_DATA;
  routine.plan.start = 0;
  routine.field = IDC_RESULT_VOICE;
  routine.read_back = DataReadBack(kVerifyImageName, 0);
  return Run(window, path, device, element, std::move(routine), 0, touched);
}

int ProgramDatabase(MainWindow& window, const std::string& path, CScsiDevice& device,
                    const StatusElement& element, bool* touched) {
  const std::uint32_t start = GetPackageDbAddress();
  Routine routine;
  routine.plan.area = AREA_DATA;
  routine.plan.start = start;
  routine.field = IDC_RESULT_DB;
  routine.read_back = DataReadBack(kVerifyDbName, start);
  return Run(window, path, device, element, std::move(routine), 0, touched);
}

int ProgramSignature(MainWindow& window, const std::string& path, CScsiDevice& device,
                     const StatusElement& element, bool* touched) {
  Routine routine;
  routine.plan.area = AREA_DATA;
  routine.plan.start = kSignatureBlockAddress;
  routine.plan.length = kSignatureBlockSize;
  routine.plan.fill = 0x00;
  routine.plan.fixed_blocks = kSignatureBlockSize / kBlockSize;
  routine.field = IDC_RESULT_SIG;
  routine.read_back = DataReadBack(kVerifySignatureName, kSignatureBlockAddress);
  return Run(window, path, device, element, std::move(routine), 0, touched);
}

}  // namespace velmora
