#include "engine/component_steps.h"

#include <string>

#include "app/main_window.h"
#include "device/model_catalogue.h"
#include "device/shared_state.h"
#include "engine/extract_if_changed.h"
#include "engine/job_package.h"
#include "engine/package_header.h"
#include "engine/result_codes.h"
#include "engine/update_worker.h"
#include "res/resource.h"
#include "res/texts.h"
#include "versions/database_address.h"
#include "versions/dump_integrity.h"

namespace velmora {
namespace {

struct StepPlan {
  int field;
  int job;
  ExtractPlan extract;
};

StepReport RunStep(MainWindow& window, const StepPlan& step) {
  StepReport report;
  const ExtractResult compared = ExtractIfChanged(step.extract);
  if (compared == ExtractResult::kEqual) {
    window.port.SetText(step.field, txt::kSame);
    return report;
  }
  if (compared != ExtractResult::kChanged) {
    // Nothing was written: the status display says the file let us down and
    // the field says this component did not get through.
    window.port.StatusSetText(0, txt::kFileOpenError);
    window.port.SetText(step.field, txt::kVerifyError);
    report.outcome = STEP_REFUSED;
    report.failure = txt::kFileOpenError;
    return report;
  }
  g_nJob = step.job;
  window.port.SetText(step.field, txt::kUpdating);
  int code = kCodeWritten;
  const JobResult result = RunJob(window, step.extract.dump_path, &report.touched, &code);
  if (result != JobResult::kSuccess) {
    // The dump now holds the package's bytes, not what the device holds: a
    // later comparison in this run must not take them for the device's.
    MarkRangeUntrusted(step.extract.dump_path, step.extract.dump_offset, step.extract.length);
  }
  if (result == JobResult::kAbandoned) {
    report.outcome = STEP_ABANDONED;
    return report;
  }
  if (result == JobResult::kSuccess) {
    window.port.SetText(step.field, txt::kUpdated);
    report.outcome = STEP_UPDATED;
    return report;
  }
  window.port.SetText(step.field, txt::kVerifyError);
  report.outcome = STEP_FAILED;
  report.failure = ResultCodeText(code);
  return report;
}

}  // namespace

StepReport FirmwareStep(MainWindow& window) {
  const ModelInfo& model = ModelFor(g_Device.nModel);
  const std::uint32_t length = GetFwLength(g_JobPackage.path);
  ExtractPlan plan;
  plan.dump_path = g_strFwDumpPath;
  plan.dump_offset = kFirmwareCompareOffset;
  plan.package_path = g_JobPackage.path;
  plan.package_offset = GetFwPackageOffset();
  plan.length = length;
  plan.dump_end = GetFwEnd();
  // Models that write their firmware from 0x08006000 put the file's first
  // byte there: that is where it has to be compared.
  plan.skip = model.fw_write_start - (FIRMWARE_BASE + kFirmwareCompareOffset);
  return RunStep(window, {IDC_RESULT_FW, JOB_FIRMWARE, plan});
}

StepReport VoiceStep(MainWindow& window, std::uint32_t voice_length) {
  ExtractPlan plan;
  plan.dump_path = g_strDataDumpPath;
  plan.package_path = g_JobPackage.path;
  plan.package_offset = GetVoicePackageOffset();
  plan.length = voice_length;
  return RunStep(window, {IDC_RESULT_VOICE, JOB_VOICE, plan});
}

StepReport DatabaseStep(MainWindow& window) {
  ExtractPlan plan;
  plan.dump_path = g_strDataDumpPath;
  // Compared where it will be written. When the new firmware looks for its
  // database elsewhere than the installed one did (models 3 and 4), it is
  // written there whatever those bytes hold now.
  plan.dump_offset = GetPackageDbAddress();
  plan.package_path = g_JobPackage.path;
  plan.package_offset = GetDbPackageOffset();
  plan.length = g_PackageHeader.dwDbLength;
  plan.must_write = plan.length != 0 && plan.dump_offset != GetDbAddress();
  return RunStep(window, {IDC_RESULT_DB, JOB_DATABASE, plan});
}

StepReport SignatureStep(MainWindow& window, std::uint16_t signature_length) {
  const int model = g_Device.nModel;
  if (model == 8) {
    ExtractPlan plan;
    plan.dump_path = g_strDataDumpPath;
    plan.dump_offset = kSignatureBlockAddress;
    plan.package_path = g_JobPackage.path;
    plan.package_offset = kSignaturePackageOffset;
    plan.length = signature_length;
    return RunStep(window, {IDC_RESULT_SIG, JOB_SIGNATURE, plan});
  }
  // The other family members carry no signature block of their own.
  if (model == 9 || (model >= 16 && model <= 22)) window.port.SetText(IDC_RESULT_SIG, txt::kSame);
  return {};
}

}  // namespace velmora
