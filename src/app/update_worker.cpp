#include "app/update_worker.h"

#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/main_window.h"
#include "app/result_message.h"
#include "app/service_handlers.h"
#include "app/window_job_observer.h"
#include "device/device_error.h"
#include "device/device_identity.h"
#include "device/device_session.h"
#include "device/scsi_device.h"
#include "engine/full_update.h"
#include "engine/menu_job.h"
#include "menu/menu_block.h"
#include "platform/language.h"
#include "res/engine_texts.h"
#include "res/resource.h"
#include "res/texts.h"

namespace velmora {
namespace {

bool FullUpdateWithoutFile(MainWindow& window) {
  return window.port.IsChecked(IDC_RADIO_FULL_UPDATE) && window.m_strFilePath.empty();
}

void BlankResultFields(WindowPort& port) {
  port.SetText(IDC_RESULT_FW, txt::kFourteenSpaces);
  port.SetText(IDC_RESULT_VOICE, txt::kFourteenSpaces);
  port.SetText(IDC_RESULT_DB, txt::kFourteenSpaces);
}

void ShowOnStatus(WindowPort& port, std::string_view text) {
  port.StatusSetShowText(0, true);
  port.StatusSetText(0, text);
}

// Whether the device still answers the identify command. A miss is tried
// again once, as the search does before it counts a device as gone.
bool DeviceAnswers(const DeviceSession& session) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    CScsiDevice probe = session.MakeDevice();
    DeviceIdentity identity;
    if (probe.Identify(session.Drive(), identity) == 1) return true;
  }
  return false;
}

// The full update of the accepted package on the window's device.
JobTrace RunWindowUpdate(MainWindow& window, DeviceSession& session) {
  WindowPort& port = window.port;
  UpdateRequest request;
  request.package = window.Package();
  request.verify = window.m_bVerify != 0;
  request.backup = WindowBackupPolicy(window);
  WindowJobObserver observer(window, {window.m_nStartedFromDialog != 0, {}});
  const auto cancel = window.JobCancel();
  const UpdateResult update = RunFullUpdate(session, request, observer, *cancel);
  if (update.refused) {
    // Refused before the first write: the result fields keep their texts and
    // the device is not touched.
    port.StatusSetPos(0, 0);
    port.StatusSetText(0, update.failure);
    return observer.Trace();
  }
  if (update.abandoned) return observer.Trace();  // nothing more is changed
  if (update.stopped) {
    DisableDataControls(port);
    port.StatusSetText(0, txt::kJobStopped);
    return observer.Trace();
  }
  if (update.AnyWrote()) {
    DisableDataControls(port);
  } else {
    port.StatusSetPos(0, 0);
  }
  if (!update.failure.empty()) {
    port.StatusSetText(0, update.failure);
    return observer.Trace();
  }
  if (const int message = FullUpdateMessage(update); message != kMessageNone) {
    ShowResultMessage(window, message);
  }
  return observer.Trace();
}

}  // namespace

const CancelToken& NeverCancelled() {
  static const CancelToken token;
  return token;
}

void OnUpload(MainWindow& window) {
  if (window.m_bWorkerRunning) return;
  if (FullUpdateWithoutFile(window)) return;
  if (!window.m_bPackageReady && !window.m_bMenuMode) return;
  window.UpdateData(true);
  // A job that writes nothing gives the read-back option back (UpdateWorker).
  window.m_bVerifyTakenByUpload = window.port.IsEnabled(IDC_CHECK_VERIFY);
  window.port.Enable(IDC_CHECK_VERIFY, false);
  if (!StartUpdateWorker(window, 0) && window.m_bVerifyTakenByUpload.exchange(false)) {
    window.port.Enable(IDC_CHECK_VERIFY, true);
  }
}

bool StartWorker(MainWindow& window, std::function<void()> job) {
  bool expected = false;
  if (!window.m_bWorkerRunning.compare_exchange_strong(expected, true)) return false;
  std::lock_guard lock(window.threads_mutex);
  if (window.threads_stopped) {
    window.m_bWorkerRunning = false;
    return false;
  }
  // The thread of the job before has ended its job (the flag was down): this
  // joins what is left of it.
  window.worker_thread = std::jthread();
  auto cancel = std::make_shared<CancelToken>();
  window.SetJobCancel(cancel);
  // READ and ERASE run as jobs too: pressed now they could only be refused.
  EnableServiceCommands(window.port, false);
  try {
    window.worker_thread = std::jthread([&window, job = std::move(job),
                                         cancel](std::stop_token stop) {
      // A stop (the window closing) before the job's first write means it
      // writes nothing; once it writes, it goes on to its end.
      const std::stop_callback on_stop(stop, [&cancel] { cancel->CancelIfNotWriting(); });
      {
        std::lock_guard turn(window.device_turn);
        job();
        // Before the search may take the device back: whatever it shows
        // next (the window's start, when the device has gone) comes later.
        EnableServiceCommands(window.port, true);
      }
      window.m_bWorkerRunning = false;
    });
  } catch (const std::system_error&) {
    // No thread, no worker: a later start must not find the flag stuck.
    EnableServiceCommands(window.port, true);
    window.m_bWorkerRunning = false;
    return false;
  }
  return true;
}

bool StartUpdateWorker(MainWindow& window, int started_from_dialog) {
  if (window.m_bWorkerRunning) return false;
  window.m_nStartedFromDialog = started_from_dialog;
  return StartWorker(window, [&window] { UpdateWorker(window); });
}

BackupPolicy WindowBackupPolicy(const MainWindow& window) {
  BackupPolicy policy;
  policy.keep = window.settings.backup_keep;
  return policy;
}

void ShowBackupFailed(WindowPort& port, const std::string& problem) {
  // Nothing was written; the status says why, in the system's own words.
  port.StatusSetPos(0, 0);
  port.StatusSetText(0, "Backup failed: " + problem);
}

JobTrace RunMenuJob(MainWindow& window) {
  const auto session = window.Session();
  if (!session) return {};
  const MenuLocation location = MenuLocationFor(session->identity.nModel);
  // The device's settings are never replaced by defaults the user has not
  // seen: without a readable file holding them, nothing is written.
  const MenuFileBlock prepared = PrepareMenuBlock(session->WorkFolder(), location);
  if (!prepared.problem.empty()) {
    ShowOnStatus(window.port, prepared.problem);
    return {};
  }
  window.m_nJob = location == MenuLocation::kB ? JOB_MENU_DATA : JOB_MENU;
  WindowJobObserver observer(window, {window.m_nStartedFromDialog != 0, {}});
  const auto cancel = window.JobCancel();
  const MenuJobResult result = RunMenuJob(*session, prepared.block, WindowBackupPolicy(window),
                                          observer, *cancel);
  if (result.backup_refused && !result.backup.problem.empty()) {
    ShowBackupFailed(window.port, result.backup.problem);
  }
  return observer.Trace();
}

void UpdateWorker(MainWindow& window) {
  WindowPort& port = window.port;
  const auto session = window.Session();
  JobTrace trace;
  if (window.m_bMenuMode && (window.m_nJob == JOB_MENU || window.m_nJob == JOB_MENU_DATA)) {
    BlankResultFields(port);
    trace = RunMenuJob(window);
  } else if (session) {
    trace = RunWindowUpdate(window, *session);
  }
  // The upload button took the read-back option for the job's length; a job
  // that wrote nothing (refused, cancelled at the backup question, nothing
  // to write) leaves the window as it was before, option included.
  if (window.m_bVerifyTakenByUpload.exchange(false) && !trace.wrote) {
    port.Enable(IDC_CHECK_VERIFY, true);
  }
  if (session) TellJobEnd(window, *session, trace);
}

void TellJobEnd(MainWindow& window, const DeviceSession& session, const JobTrace& trace) {
  if (trace.told) return;
  std::string_view text;
  if (trace.write_failed) {
    text = DeviceAnswers(session) ? txt::kWriteFailed : txt::kDeviceLostWhileWriting;
  } else if (trace.read_failed) {
    text = txt::kReadInterrupted;
  } else {
    return;
  }
  if (!trace.device_error) {
    window.port.ShowMessage(text, txt::kErrorCaption, MessageIcon::kError);
    return;
  }
  // The box's text in the chosen language, and below it what the device said.
  const std::string with_device = TrString(text) + "\n" + DeviceErrorLine(*trace.device_error);
  window.port.ShowMessage(with_device, txt::kErrorCaption, MessageIcon::kError);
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
