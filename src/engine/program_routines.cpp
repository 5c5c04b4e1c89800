#include "engine/program_routines.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include "device/device_session.h"
#include "device/dump_integrity.h"
#include "device/model_catalogue.h"
#include "device/result_codes.h"
#include "device/scsi_device.h"
#include "engine/block_loop.h"
#include "engine/compare_file_ranges.h"
#include "engine/job_context.h"
#include "engine/package_header.h"
#include "platform/utf8_path.h"
#include "versions/flash_dump.h"

namespace velmora {
namespace {

struct Routine {
  BlockLoopPlan plan;
  Component component = Component::kNone;  // announced while it is read back
  // Reads the written range back into a file; returns its path and where in
  // it the range begins.
  std::function<std::pair<std::string, std::uint32_t>(std::uint32_t length)> read_back;
};

int Run(JobContext& job, const std::string& path, CScsiDevice& device, Routine routine,
        std::uint32_t cut, bool* touched) {
  if (touched) *touched = false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return kCodeFileNotOpened;
  std::error_code ec;
  const auto size = std::filesystem::file_size(Utf8Path(path), ec);
  // A file whose size cannot be read, or that holds nothing to write, is no
  // component: a loop over zero bytes would write nothing and a comparison
  // of zero bytes would call that "written".
  if (ec || size <= cut || size - cut > kComparisonBufferSize) return kCodeFileNotOpened;
  const auto length = static_cast<std::uint32_t>(size - cut);
  if (routine.plan.fixed_blocks == 0) routine.plan.length = length;

  const BlockLoopResult loop = RunBlockLoop(device, file, routine.plan, job.observer, job.cancel);
  file.close();
  if (touched) *touched = loop.writes_sent > 0;
  if (loop.end == BlockLoopEnd::kAbandoned) return kCodeAbandoned;
  if (loop.end == BlockLoopEnd::kStopped) return kCodeStopped;
  if (loop.end == BlockLoopEnd::kGaveUp) return kCodeVerifyFailed;

  if (job.verify) {
    job.observer.OnStage(routine.component, Stage::kVerifying);
    const std::uint32_t compared = routine.plan.length;
    const auto [read_back, offset] = routine.read_back(compared);
    // A block the read-back could not read holds 0xFF in the file; that must
    // not confirm a block that was meant to be erased. The device stopped
    // answering (pulled out, say): that is the lost connection, not a
    // difference found.
    if (!job.session.Integrity().IsRangeTrusted(read_back, offset, compared)) {
      return kCodeReadFailed;
    }
    if (!CompareFileRanges(job.buffers, read_back, offset, path, 0, compared, true)) {
      return kCodeVerifyFailed;
    }
  }
  return loop.last_read_ok ? kCodeWritten : kCodeReadFailed;
}

std::function<std::pair<std::string, std::uint32_t>(std::uint32_t)> DataReadBack(
    DeviceSession& session, const char* name, std::uint32_t start) {
  return [&session, name, start](std::uint32_t length) {
    return std::pair{DumpDataRange(session, name, start, static_cast<std::int32_t>(length)),
                     std::uint32_t{0}};
  };
}

}  // namespace

int ProgramFirmware(JobContext& job, const std::string& path, CScsiDevice& device, bool* touched) {
  const ModelInfo& model = job.session.Model();
  const std::uint32_t start = model.fw_write_start;
  // Models that write from 0x08006000 keep the file's layout from 0x08003000:
  // the last 0x3000 bytes of the file have no room and are not written.
  const std::uint32_t cut = start - (FIRMWARE_BASE + kFirmwareCompareOffset);
  Routine routine;
  routine.plan.area = AREA_FIRMWARE;
  routine.plan.start = start;
  routine.plan.first_block_rule = true;
  routine.component = Component::kFirmware;
  DeviceSession& session = job.session;
  routine.read_back = [&session, start](std::uint32_t) {
    return std::pair{DumpFirmwareArea(session, kVerifyFwName), start - FIRMWARE_BASE};
  };
  return Run(job, path, device, std::move(routine), cut, touched);
}

int ProgramVoice(JobContext& job, const std::string& path, CScsiDevice& device, bool* touched) {
  Routine routine;
  routine.plan.area = AREA_DATA;
  routine.plan.start = 0;
  routine.component = Component::kVoice;
  routine.read_back = DataReadBack(job.session, kVerifyImageName, 0);
  return Run(job, path, device, std::move(routine), 0, touched);
}

int ProgramDatabase(JobContext& job, const std::string& path, CScsiDevice& device, bool* touched) {
  const std::uint32_t start = GetPackageDbAddress(job.session.identity.nModel, job.fw_field);
  Routine routine;
  routine.plan.area = AREA_DATA;
  routine.plan.start = start;
  routine.component = Component::kDatabase;
  routine.read_back = DataReadBack(job.session, kVerifyDbName, start);
  return Run(job, path, device, std::move(routine), 0, touched);
}

int ProgramSignature(JobContext& job, const std::string& path, CScsiDevice& device, bool* touched) {
  Routine routine;
  routine.plan.area = AREA_DATA;
  routine.plan.start = kSignatureBlockAddress;
  routine.plan.length = kSignatureBlockSize;
  routine.plan.fill = 0x00;
  routine.plan.fixed_blocks = kSignatureBlockSize / kBlockSize;
  routine.component = Component::kSignature;
  routine.read_back = DataReadBack(job.session, kVerifySignatureName, kSignatureBlockAddress);
  return Run(job, path, device, std::move(routine), 0, touched);
}

}  // namespace velmora
