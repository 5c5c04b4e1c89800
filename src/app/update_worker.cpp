#include "app/update_worker.h"

#include <system_error>
#include <mutex>
#include <thread>

#include "app/main_window.h"
#include "app/window_job_observer.h"
#include "device/device_session.h"
#include "engine/full_update.h"
#include "menu/menu_block.h"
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
  window.port.Enable(IDC_CHECK_VERIFY, false);
  StartUpdateWorker(window, 0);
}

bool StartWorker(MainWindow& window, std::function<void()> job) {
  bool expected = false;
  if (!window.m_bWorkerRunning.compare_exchange_strong(expected, true)) return false;
  try {
    std::thread([&window, job = std::move(job)] {
      {
        std::lock_guard turn(window.device_turn);
        job();
      }
      window.m_bWorkerRunning = false;
    }).detach();
  } catch (const std::system_error&) {
    // No thread, no worker: a later start must not find the flag stuck.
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

void RunMenuJob(MainWindow& window) {
  const auto session = window.Session();
  if (!session) return;
  const MenuLocation location = MenuLocationFor(session->identity.nModel);
  // The device's settings are never replaced by defaults the user has not
  // seen: without a readable file holding them, nothing is written.
  const MenuFileBlock prepared = PrepareMenuBlock(session->WorkFolder(), location);
  if (!prepared.problem.empty()) {
    ShowOnStatus(window.port, prepared.problem);
    return;
  }
  window.m_nJob = location == MenuLocation::kB ? JOB_MENU_DATA : JOB_MENU;
  WindowJobObserver observer(window, {window.m_nStartedFromDialog != 0, {}});
  BackupMade backup;
  if (!BackUpBeforeWriting(*session, "menu", WindowBackupPolicy(window), observer, &backup)) {
    if (!backup.problem.empty()) ShowBackupFailed(window.port, backup.problem);
    return;
  }
  WriteMenuSettings(*session, prepared.block, observer);
}

void UpdateWorker(MainWindow& window) {
  WindowPort& port = window.port;
  if (window.m_bMenuMode && (window.m_nJob == JOB_MENU || window.m_nJob == JOB_MENU_DATA)) {
    BlankResultFields(port);
    RunMenuJob(window);
    return;
  }
  const auto session = window.Session();
  if (!session) return;

  UpdateRequest request;
  request.package = window.Package();
  request.verify = window.m_bVerify != 0;
  request.backup = WindowBackupPolicy(window);
  WindowJobObserver observer(window, {window.m_nStartedFromDialog != 0, {}});
  const UpdateResult update = RunFullUpdate(*session, request, observer, NeverCancelled());
  if (update.refused) {
    // Refused before the first write: the result fields keep their texts and
    // the device is not touched.
    port.StatusSetPos(0, 0);
    port.StatusSetText(0, update.failure);
    return;
  }
  if (update.abandoned) return;  // nothing more is changed
  if (update.stopped) {
    DisableDataControls(port);
    port.StatusSetText(0, txt::kJobStopped);
    return;
  }
  if (update.flags != 0) {
    DisableDataControls(port);
  } else {
    port.StatusSetPos(0, 0);
  }
  if (!update.failure.empty()) {
    port.StatusSetText(0, update.failure);
    return;
  }
  if (update.message != kMessageNone) ShowResultMessage(window, update.message);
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
