#include "engine/component_steps.h"

#include <string>

#include "app/main_window.h"
#include "device/model_catalogue.h"
#include "device/shared_state.h"
#include "engine/extract_if_changed.h"
#include "engine/job_package.h"
#include "engine/package_header.h"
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
  const std::string& dump;
  std::uint32_t dump_offset;
  std::uint32_t package_offset;
  std::uint32_t length;
  std::uint32_t dump_end;
};

StepOutcome RunStep(MainWindow& window, const StepPlan& step) {
  const ExtractResult compared = ExtractIfChanged(step.dump, step.dump_offset, g_JobPackage.path,
                                                  step.package_offset, step.length, step.dump_end);
  if (compared == ExtractResult::kEqual) {
    window.port.SetText(step.field, txt::kSame);
    return STEP_SAME;
  }
  if (compared != ExtractResult::kChanged) {
    // Nothing was written: the status display says the file let us down and
    // the field says this component did not get through.
    window.port.StatusSetText(0, txt::kFileOpenError);
    window.port.SetText(step.field, txt::kVerifyError);
    return STEP_REFUSED;
  }
  g_nJob = step.job;
  window.port.SetText(step.field, txt::kUpdating);
  const JobResult result = RunJob(window, step.dump);
  if (result != JobResult::kSuccess) {
    // The dump now holds the package's bytes, not what the device holds: a
    // later comparison in this run must not take them for the device's.
    MarkRangeUntrusted(step.dump, step.dump_offset, step.length);
  }
  if (result == JobResult::kAbandoned) return STEP_ABANDONED;
  if (result == JobResult::kSuccess) {
    window.port.SetText(step.field, txt::kUpdated);
    return STEP_UPDATED;
  }
  window.port.SetText(step.field, txt::kVerifyError);
  return STEP_FAILED;
}

}  // namespace

StepOutcome FirmwareStep(MainWindow& window) {
  const std::uint32_t length = GetFwLength(g_JobPackage.path);
  return RunStep(window, {IDC_RESULT_FW, JOB_FIRMWARE, g_strFwDumpPath, kFirmwareCompareOffset,
                          GetFwPackageOffset(), length, GetFwEnd()});
}

StepOutcome VoiceStep(MainWindow& window, std::uint32_t voice_length) {
  return RunStep(window, {IDC_RESULT_VOICE, JOB_VOICE, g_strDataDumpPath, 0,
                          GetVoicePackageOffset(), voice_length, 0});
}

StepOutcome DatabaseStep(MainWindow& window) {
  return RunStep(window, {IDC_RESULT_DB, JOB_DATABASE, g_strDataDumpPath, GetDbAddress(),
                          GetDbPackageOffset(), g_PackageHeader.dwDbLength, 0});
}

StepOutcome SignatureStep(MainWindow& window, std::uint16_t signature_length) {
  const int model = g_Device.nModel;
  if (model == 8) {
    return RunStep(window, {IDC_RESULT_SIG, JOB_SIGNATURE, g_strDataDumpPath,
                            kSignatureBlockAddress, kSignaturePackageOffset, signature_length, 0});
  }
  // The other family members carry no signature block of their own.
  if (model == 9 || (model >= 16 && model <= 22)) window.port.SetText(IDC_RESULT_SIG, txt::kSame);
  return STEP_SAME;
}

}  // namespace velmora
