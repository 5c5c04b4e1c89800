#include "engine/component_steps.h"

#include <string>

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

namespace velmora {
namespace {

using Routine = int (*)(JobContext&, const std::string&, CScsiDevice&, bool*);

ComponentEnd Finish(JobContext& job, Component component, const ComponentEnd& end) {
  job.observer.OnComponentEnded(component, end);
  return end;
}

// The job driver of one component: the session's device opened, the routine
// run on the staged file, the device closed again.
ComponentEnd RunStep(JobContext& job, Component component, Routine routine,
                     const ExtractPlan& plan) {
  ComponentEnd end;
  if (job.preview) {
    ExtractPreview seen;
    ExtractPlan dry = plan;
    dry.preview = &seen;
    const ExtractResult result = ExtractIfChanged(dry, job.buffers, job.session.Integrity());
    // The firmware dump starts at the firmware memory's base, the others at 0.
    const std::uint64_t base = component == Component::kFirmware ? FIRMWARE_BASE : 0;
    PreviewedComponent previewed;
    previewed.component = component;
    previewed.refused = result == ExtractResult::kPackageShort;
    previewed.would_write = result == ExtractResult::kChanged;
    previewed.first = base + seen.first;
    previewed.end = base + seen.end;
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
  CScsiDevice device = job.session.MakeDevice();
  device.Open();  // a drive that does not open shows up as failed commands
  end.code = routine(job, plan.dump_path, device, &end.touched);
  device.Close();
  if (end.code != kCodeWritten) {
    // The dump now holds the package's bytes, not what the device holds: a
    // later comparison in this run must not take them for the device's.
    job.session.Integrity().MarkRangeUntrusted(plan.dump_path, plan.dump_offset, plan.length);
  }
  if (end.code == kCodeAbandoned) {
    end.outcome = STEP_ABANDONED;
  } else if (end.code == kCodeWritten) {
    end.outcome = STEP_UPDATED;
  } else {
    end.outcome = STEP_FAILED;
    end.failure = ResultCodeText(end.code);
  }
  return Finish(job, component, end);
}

}  // namespace

ComponentEnd FirmwareStep(JobContext& job, const PackageChoice& package, PackageHeader& header) {
  const int model_code = job.session.identity.nModel;
  const ModelInfo& model = ModelFor(model_code);
  ExtractPlan plan;
  plan.dump_path = job.session.fw_dump_path;
  plan.dump_offset = kFirmwareCompareOffset;
  plan.package_path = package.path;
  plan.package_offset = GetFwPackageOffset(model_code);
  plan.length = GetFwLength(model_code, package.path, header);
  plan.dump_end = GetFwEnd(model_code);
  // Models that write their firmware from 0x08006000 put the file's first
  // byte there: that is where it has to be compared.
  plan.skip = model.fw_write_start - (FIRMWARE_BASE + kFirmwareCompareOffset);
  return RunStep(job, Component::kFirmware, &ProgramFirmware, plan);
}

ComponentEnd VoiceStep(JobContext& job, const PackageChoice& package, std::uint32_t voice_length) {
  ExtractPlan plan;
  plan.dump_path = job.session.data_dump_path;
  plan.package_path = package.path;
  plan.package_offset = GetVoicePackageOffset(job.session.identity.nModel);
  plan.length = voice_length;
  return RunStep(job, Component::kVoice, &ProgramVoice, plan);
}

ComponentEnd DatabaseStep(JobContext& job, const PackageChoice& package,
                          const PackageHeader& header) {
  const int model = job.session.identity.nModel;
  ExtractPlan plan;
  plan.dump_path = job.session.data_dump_path;
  // Compared where it will be written. When the new firmware looks for its
  // database elsewhere than the installed one did (models 3 and 4), it is
  // written there whatever those bytes hold now.
  plan.dump_offset = GetPackageDbAddress(model, package.fw_field);
  plan.package_path = package.path;
  plan.package_offset = GetDbPackageOffset(model);
  plan.length = header.dwDbLength;
  plan.must_write = plan.length != 0 && plan.dump_offset != GetDbAddress(job.session.identity);
  return RunStep(job, Component::kDatabase, &ProgramDatabase, plan);
}

ComponentEnd SignatureStep(JobContext& job, const PackageChoice& package,
                           std::uint16_t signature_length) {
  const int model = job.session.identity.nModel;
  if (model == 8) {
    ExtractPlan plan;
    plan.dump_path = job.session.data_dump_path;
    plan.dump_offset = kSignatureBlockAddress;
    plan.package_path = package.path;
    plan.package_offset = kSignaturePackageOffset;
    plan.length = signature_length;
    return RunStep(job, Component::kSignature, &ProgramSignature, plan);
  }
  // The other family members carry no signature block of their own: "Same"
  // without a comparison; any other model shows nothing.
  if (model == 9 || (model >= 16 && model <= 22)) {
    if (job.preview) {
      job.preview->push_back({Component::kSignature});
      return {};
    }
    return Finish(job, Component::kSignature, {});
  }
  return {};
}

}  // namespace velmora
