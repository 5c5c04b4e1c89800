#include "engine/component_steps.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device/device_session.h"
#include "device/dump_integrity.h"
#include "device/model_catalogue.h"
#include "device/result_codes.h"
#include "device/scsi_device.h"
#include "engine/extract_if_changed.h"
#include "engine/job_context.h"
#include "engine/program_routines.h"
#include "packages/package_choice.h"
#include "res/engine_texts.h"
#include "res/texts.h"
#include "versions/database_address.h"
#include "versions/flash_dump.h"
#include "versions/sha256.h"

namespace velmora {
namespace {

using Routine = int (*)(JobContext&, const std::string&, CScsiDevice&, bool*);

ComponentEnd Finish(JobContext& job, Component component, const ComponentEnd& end) {
  job.observer.OnComponentEnded(component, end);
  return end;
}

// How the routine lays the staged file onto the device: where the dump sits
// in device memory, and what a block holds beyond the file's end.
struct StepPlace {
  std::uint8_t area = AREA_DATA;
  std::uint32_t dump_base = 0;  // device address of the dump's first byte
  std::uint8_t fill = 0xFF;
};

// The bytes the routine left on the device when every block read back
// equal: the staged file from its start, less what has no room (skip), each
// block filled up as the block loop fills it.
std::vector<std::uint8_t> WrittenImage(const ExtractPlan& plan, const StepPlace& place) {
  std::ifstream in(plan.stage_path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  bytes.resize(bytes.size() > plan.skip ? bytes.size() - plan.skip : 0);
  const std::size_t whole = (bytes.size() + kBlockSize - 1) / kBlockSize * kBlockSize;
  bytes.resize(whole, place.fill);
  return bytes;
}

// Keeps the session's dump true to the device after a write: the bytes
// written where every block read back equal, "not known" where the write
// failed part-way. The job's after-state records the same.
void NoteWrite(JobContext& job, Component component, const ExtractPlan& plan,
               const StepPlace& place, const ComponentEnd& end) {
  if (!end.touched && end.code != kCodeWritten) return;
  const std::uint32_t at = plan.dump_offset + plan.skip;
  DumpIntegrity& integrity = job.session.Integrity();
  WrittenRange range;
  range.component = component;
  range.area = place.area;
  range.first = place.dump_base + at;
  if (end.code == kCodeWritten) {
    const std::vector<std::uint8_t> image = WrittenImage(plan, place);
    range.end = range.first + static_cast<std::uint32_t>(image.size());
    range.sha256 = Sha256Hex(image);
    std::fstream dump(plan.dump_path, std::ios::in | std::ios::out | std::ios::binary);
    dump.seekp(at);
    if (!dump || !dump.write(reinterpret_cast<const char*>(image.data()),
                             static_cast<std::streamsize>(image.size()))) {
      integrity.MarkRangeUntrusted(plan.dump_path, at, image.size());
    }
  } else {
    // Where the write stopped is not known: the whole range may have changed.
    const std::uint32_t staged =
        plan.dump_end != 0 && plan.dump_end > plan.dump_offset ? plan.dump_end - plan.dump_offset
                                                               : plan.length;
    const std::uint32_t length = std::max<std::uint32_t>(staged, kBlockSize);
    range.end = range.first + length;
    integrity.MarkRangeUntrusted(plan.dump_path, at, length);
  }
  job.written.push_back(std::move(range));
}

// The job driver of one component: the session's device opened, the routine
// run on the staged file, the device closed again.
ComponentEnd RunStep(JobContext& job, Component component, Routine routine,
                     const ExtractPlan& plan, const StepPlace& place) {
  ComponentEnd end;
  if (job.preview) {
    ExtractPreview seen;
    ExtractPlan dry = plan;
    dry.preview = &seen;
    const ExtractResult result = ExtractIfChanged(dry, job.buffers, job.session.Integrity());
    PreviewedComponent previewed;
    previewed.component = component;
    previewed.refused = result == ExtractResult::kPackageShort;
    previewed.would_write = result == ExtractResult::kChanged;
    previewed.first = place.dump_base + seen.first;
    previewed.end = place.dump_base + seen.end;
    previewed.differing = seen.differing;
    job.preview->push_back(previewed);
    if (previewed.refused) end.outcome = STEP_REFUSED;
    return end;
  }
  const ExtractResult compared = ExtractIfChanged(plan, job.buffers, job.session.Integrity());
  if (compared == ExtractResult::kEqual) return Finish(job, component, end);
  if (compared != ExtractResult::kChanged) {
    // Nothing was written: the file let us down.
    end.outcome = STEP_REFUSED;
    end.failure = txt::kFileOpenError;
    return Finish(job, component, end);
  }
  job.observer.OnStage(component, Stage::kWriting);
  CScsiDevice device = job.session.OpenDevice();
  end.code = routine(job, plan.stage_path, device, &end.touched);
  NoteWrite(job, component, plan, place, end);
  if (end.code == kCodeAbandoned) {
    end.outcome = STEP_ABANDONED;
  } else if (end.code == kCodeWritten) {
    end.outcome = STEP_UPDATED;
  } else {
    end.outcome = STEP_FAILED;
    end.failure = ResultCodeText(end.code);
    if (end.code == kCodeReadFailed) end.device_error = device.LastError();
  }
  return Finish(job, component, end);
}

}  // namespace

ComponentEnd FirmwareStep(JobContext& job, const PackageChoice& package, PackageHeader& header) {
  const int model_code = job.session.identity.nModel;
  const ModelInfo& model = job.session.Model();
  ExtractPlan plan;
  plan.dump_path = job.session.fw_dump_path;
  plan.stage_path = job.session.PathOf(kStagedFwName);
  plan.dump_offset = kFirmwareCompareOffset;
  plan.package_path = package.path;
  plan.package_offset = GetFwPackageOffset(model_code);
  plan.length = GetFwLength(model_code, package.path, header);
  plan.dump_end = GetFwEnd(model_code);
  // Models that write their firmware from 0x08006000 put the file's first
  // byte there: that is where it has to be compared.
  plan.skip = model.fw_write_start - (FIRMWARE_BASE + kFirmwareCompareOffset);
  return RunStep(job, Component::kFirmware, &ProgramFirmware, plan,
                 {AREA_FIRMWARE, FIRMWARE_BASE, 0xFF});
}

ComponentEnd VoiceStep(JobContext& job, const PackageChoice& package, std::uint32_t voice_length) {
  ExtractPlan plan;
  plan.dump_path = job.session.data_dump_path;
  plan.stage_path = job.session.PathOf(kStagedVoiceName);
  plan.package_path = package.path;
  plan.package_offset = GetVoicePackageOffset(job.session.identity.nModel);
  plan.length = voice_length;
  return RunStep(job, Component::kVoice, &ProgramVoice, plan, {});
}

ComponentEnd DatabaseStep(JobContext& job, const PackageChoice& package,
                          const PackageHeader& header) {
  const int model = job.session.identity.nModel;
  ExtractPlan plan;
  plan.dump_path = job.session.data_dump_path;
  plan.stage_path = job.session.PathOf(kStagedDbName);
  // Compared where it will be written. When the new firmware looks for its
  // database elsewhere than the installed one did (models 3 and 4), it is
  // written there whatever those bytes hold now.
  plan.dump_offset = GetPackageDbAddress(model, package.fw_field);
  plan.package_path = package.path;
  plan.package_offset = GetDbPackageOffset(model);
  plan.length = header.dwDbLength;
  plan.must_write = plan.length != 0 && plan.dump_offset != GetDbAddress(job.session.identity);
  return RunStep(job, Component::kDatabase, &ProgramDatabase, plan, {});
}

ComponentEnd SignatureStep(JobContext& job, const PackageChoice& package,
                           std::uint16_t signature_length) {
  switch (job.session.Model().signature) {
    case SignatureRule::kWritten:
      break;
    case SignatureRule::kNoneOfItsOwn:
      // The other family members carry no signature block of their own:
      // "Same" without a comparison.
      if (job.preview) {
        job.preview->push_back({Component::kSignature});
        return {};
      }
      return Finish(job, Component::kSignature, {});
    case SignatureRule::kNone:
      return {};
  }
  ExtractPlan plan;
  plan.dump_path = job.session.data_dump_path;
  plan.stage_path = job.session.PathOf(kStagedSignatureName);
  plan.dump_offset = kSignatureBlockAddress;
  plan.package_path = package.path;
  plan.package_offset = kSignaturePackageOffset;
  plan.length = signature_length;
  return RunStep(job, Component::kSignature, &ProgramSignature, plan, {AREA_DATA, 0, 0x00});
}

}  // namespace velmora
