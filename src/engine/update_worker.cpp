#include "engine/update_worker.h"

#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/main_window.h"
#include "device/drive_slots.h"
#include "device/model_catalogue.h"
#include "device/scsi_device.h"
#include "device/shared_state.h"
#include "engine/component_steps.h"
#include "engine/job_package.h"
#include "engine/job_stop.h"
#include "engine/package_header.h"
#include "engine/package_preflight.h"
#include "engine/program_routines.h"
#include "engine/result_codes.h"
#include "engine/status_element.h"
#include "engine/update_summary.h"
#include "menu/menu_block.h"
#include "packages/staging_folder.h"
#include "res/engine_texts.h"
#include "res/resource.h"
#include "res/texts.h"

namespace velmora {
namespace {

constexpr int kMessageFirmwareUpdated = 3;
constexpr int kMessageDatabaseUpdated = 4;

bool FullUpdateWithoutFile(MainWindow& window) {
  return window.port.IsChecked(IDC_RADIO_FULL_UPDATE) && window.m_strFilePath.empty();
}

void BlankResultFields(WindowPort& port) {
  port.SetText(IDC_RESULT_FW, txt::kFourteenSpaces);
  port.SetText(IDC_RESULT_VOICE, txt::kFourteenSpaces);
  port.SetText(IDC_RESULT_DB, txt::kFourteenSpaces);
}

int RunRoutine(MainWindow& window, const std::string& path, CScsiDevice& device,
               const StatusElement& element, bool* touched) {
  switch (g_nJob.load()) {
    case JOB_FIRMWARE:
      return ProgramFirmware(window, path, device, element, touched);
    case JOB_VOICE:
      return ProgramVoice(window, path, device, element, touched);
    case JOB_DATABASE:
      return ProgramDatabase(window, path, device, element, touched);
    case JOB_SIGNATURE:
      return ProgramSignature(window, path, device, element, touched);
    case JOB_MENU:
      *touched = true;
      return WriteSendBlock(device, MenuLocation::kA);
    case JOB_MENU_DATA:
      *touched = true;
      return WriteSendBlock(device, MenuLocation::kB);
    default:
      // No routine belongs to this job value; nothing is written.
      return kCodeFileNotOpened;
  }
}

std::mutex g_summary_mutex;
UpdateSummary g_summary;

void Publish(const UpdateSummary& summary) {
  std::lock_guard lock(g_summary_mutex);
  g_summary = summary;
}

// Runs the steps the model has, in order; false when the job was abandoned
// or stopped and nothing more is to be done.
bool RunSteps(MainWindow& window, UpdateSummary& update) {
  const int model = g_Device.nModel;
  auto note = [&update](StepOutcome& slot, const StepReport& report, unsigned flag) {
    slot = report.outcome;
    update.ran |= flag;
    if (StepWrote(report.outcome)) update.flags |= flag;
    if (report.touched) update.touched |= flag;
    if (report.outcome == STEP_UPDATED) update.updated |= flag;
    if (update.failure.empty() && !report.failure.empty()) update.failure = report.failure;
    update.abandoned = report.outcome == STEP_ABANDONED;
    // A stop ends the job after the component that was being written.
    update.stopped = JobStopRequested();
    Publish(update);
    return !update.abandoned && !update.stopped;
  };
  if (HasFirmwareStep(model) && !note(update.firmware, FirmwareStep(window), kFlagFirmware)) {
    return false;
  }
  // The header values are taken when each step is called: FirmwareStep read them.
  if (HasVoiceStep(model) &&
      !note(update.voice, VoiceStep(window, g_PackageHeader.dwVoiceLength), kFlagVoice)) {
    return false;
  }
  if (HasDatabaseStep(model) && !note(update.database, DatabaseStep(window), kFlagDatabase)) {
    return false;
  }
  if (HasSignatureStep(model) &&
      !note(update.signature, SignatureStep(window, g_PackageHeader.wSigLength), kFlagSignature)) {
    return false;
  }
  return true;
}

bool AnyComponentFailed(const UpdateSummary& update) {
  for (StepOutcome outcome : {update.firmware, update.voice, update.database, update.signature}) {
    if (outcome == STEP_FAILED || outcome == STEP_REFUSED) return true;
  }
  return false;
}

}  // namespace

std::atomic<bool> g_bWorkerRunning{false};
std::atomic<int> g_nStartedFromDialog{0};

void OnUpload(MainWindow& window) {
  if (g_bWorkerRunning) return;
  if (FullUpdateWithoutFile(window)) return;
  if (!g_bPackageReady && !g_bMenuMode) return;
  window.UpdateData(true);
  window.port.Enable(IDC_CHECK_VERIFY, false);
  StartUpdateWorker(window, 0);
}

bool StartWorker(std::function<void()> job) {
  bool expected = false;
  if (!g_bWorkerRunning.compare_exchange_strong(expected, true)) return false;
  try {
    std::thread([job = std::move(job)] {
      job();
      g_bWorkerRunning = false;
    }).detach();
  } catch (const std::system_error&) {
    // No thread, no worker: a later start must not find the flag stuck.
    g_bWorkerRunning = false;
    return false;
  }
  return true;
}

bool StartUpdateWorker(MainWindow& window, int started_from_dialog) {
  if (g_bWorkerRunning) return false;
  g_nStartedFromDialog = started_from_dialog;
  return StartWorker([&window] { UpdateWorker(window); });
}

void UpdateWorker(MainWindow& window) {
  WindowPort& port = window.port;
  if (g_bMenuMode && (g_nJob == JOB_MENU || g_nJob == JOB_MENU_DATA)) {
    BlankResultFields(port);
    RunMenuJob(window);
    return;
  }

  UpdateSummary update;
  Publish(update);
  TakeJobPackage();
  const PackageProblem problem =
      CheckPackage(g_Device.nModel, g_JobPackage.path, g_JobPackage.fw_field);
  if (problem != PackageProblem::kNone) {
    // Refused before the first write: the result fields keep their texts and
    // the device is not touched. A downloaded package is not kept.
    update.refused = true;
    update.failure = PackageProblemText(problem);
    Publish(update);
    port.StatusSetPos(0, 0);
    port.StatusSetText(0, PackageProblemText(problem));
    RemoveStagingFolder(g_JobPackage.staging_folder);
    return;
  }
  BlankResultFields(port);

  if (!RunSteps(window, update)) {
    // Abandoned: nothing more is changed. Stopped: the device is written in
    // part; the status says so and the controls stay locked.
    if (update.stopped) {
      DisableDataControls(port);
      port.StatusSetText(0, txt::kJobStopped);
      RemoveStagingFolder(g_JobPackage.staging_folder);
    }
    return;
  }

  if (update.flags != 0) {
    DisableDataControls(port);
  } else {
    port.StatusSetPos(0, 0);
  }
  // Only a folder this run's download made is removed; the user's are kept.
  RemoveStagingFolder(g_JobPackage.staging_folder);

  // A success message beside a failed component would tell the user the
  // device is fine: the fields and the status say what failed instead.
  if (AnyComponentFailed(update)) {
    port.StatusSetText(0, update.failure);
    return;
  }
  if (update.flags & kFlagFirmware) {
    if (update.firmware == STEP_UPDATED) ShowResultMessage(window, kMessageFirmwareUpdated);
  } else if ((update.flags & kFlagDatabase) && update.database == STEP_UPDATED) {
    ShowResultMessage(window, kMessageDatabaseUpdated);
  }
}

UpdateSummary LastUpdateSummary() {
  std::lock_guard lock(g_summary_mutex);
  return g_summary;
}

JobResult RunJob(MainWindow& window, const std::string& path, bool* touched, int* code_out) {
  bool sent = false;
  WindowPort& port = window.port;
  CScsiDevice device;
  const int drive = g_nDeviceDrive;
  device.SetDrive(drive);
  device.Open();  // a drive that does not open shows up as failed commands
  const StatusElement element{port, FindDriveSlot(drive)};
  const bool from_dialog = g_nStartedFromDialog != 0;
  if (!from_dialog) {
    element.SetPos(0);
    element.SetText("");
    element.SetShowText(true);
    DisableDataControls(port);
  }

  const int job = g_nJob;
  const int code = RunRoutine(window, path, device, element, &sent);
  if (touched) *touched = sent;
  if (code_out) *code_out = code;
  if (code == kCodeAbandoned) {
    device.Close();
    return JobResult::kAbandoned;
  }
  if (code == kCodeWritten) {
    EnableDataControls(window);
    if ((job == JOB_MENU || job == JOB_MENU_DATA) && !from_dialog) {
      element.SetPos(100);
      element.SetText(txt::kUpdated);
      port.Enable(IDC_CHECK_VERIFY, true);
      port.Enable(IDC_OPEN_PACKAGE, false);
    }
    device.Close();
    return JobResult::kSuccess;
  }
  element.SetText(ResultCodeText(code));
  EnableDataControls(window);
  // Long enough to be read before the next step writes over it.
  if (code == kCodeFileNotOpened) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  device.Close();
  return code == kCodeStopped ? JobResult::kStopped : JobResult::kFailure;
}

void DisableDataControls(WindowPort& port) {
  for (int id : {IDC_OPEN_PACKAGE, IDC_UPLOAD, IDC_MENU_SETTINGS, IDC_SERVER_DOWNLOAD,
                 IDC_VOICE_LIST, IDC_RADIO_FULL_UPDATE, IDC_RADIO_MENU}) {
    port.Enable(id, false);
  }
}

void EnableDataControls(MainWindow& window) {
  WindowPort& port = window.port;
  port.Enable(IDC_OPEN_PACKAGE, true);
  port.Enable(IDC_UPLOAD, !FullUpdateWithoutFile(window));
  port.Enable(IDC_RADIO_FULL_UPDATE, true);
  port.Enable(IDC_RADIO_MENU, true);
}

void ShowResultMessage(MainWindow& window, int code) {
  std::string_view text;
  switch (code) {
    case 0:
    case 1:
      text = txt::kUpdateManually;
      break;
    case kMessageFirmwareUpdated:
      text = txt::kFirmwareUpdated;
      break;
    case kMessageDatabaseUpdated:
      text = txt::kDatabaseUpdated;
      break;
    default:
      break;
  }
  // The other codes have no text; an empty box would tell the user nothing.
  if (text.empty()) return;
  window.port.ShowMessage(text, txt::kMainCaption, MessageIcon::kNone);
}

}  // namespace velmora
