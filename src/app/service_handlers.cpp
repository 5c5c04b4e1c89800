/*
 * Copies the device's data memory to a file or erases it, each as a job given to StartWorker,
 * which turns it down while another job runs. Each job uses the session fetched at the click and
 * reports through a WindowJobObserver, whose trace TellJobEnd turns into an error box if reading
 * or writing failed.
 */
#include "app/service_handlers.h"

#include "app/main_window.h"
#include "app/update_worker.h"
#include "app/window_job_observer.h"
#include "device/device_session.h"
#include "device/job_events.h"
#include "device/model_catalogue.h"
#include "engine/data_erase.h"
#include "res/engine_texts.h"
#include "res/resource.h"
#include "res/texts.h"
#include "versions/flash_dump.h"

namespace velmora {

void OnServiceRead(MainWindow& window) {
  const auto session = window.Session();
  if (!session) return;
  StartWorker(window, [&window, session] {
    WindowJobObserver observer(window, {false, txt::kReadingMemory});
    // A closing window ends the copy at the next block, and no file is left.
    const auto cancel = window.JobCancel();
    DumpDataArea(*session, kReadFlashName, observer, cancel.get());
    TellJobEnd(window, *session, observer.Trace());
  });
}

void OnServiceErase(MainWindow& window) {
  // Checked before the question so that nobody confirms an erase that cannot start; StartWorker
  // tests the flag again, as a job may begin while the question is open.
  if (window.m_bWorkerRunning) return;
  const auto session = window.Session();
  if (!session) return;
  WindowPort& port = window.port;
  if (!port.AskOkCancel(txt::kEraseQuestion, txt::kMainCaption)) return;
  StartWorker(window, [&window, session] {
    WindowPort& port = window.port;
    port.StatusSetPos(0, 0);
    port.StatusSetText(0, txt::kErasingMemory);
    WindowJobObserver observer(window, {});
    BackupMade backup;
    const auto cancel = window.JobCancel();
    const int result = EraseDataMemory(*session, WindowBackupPolicy(window), observer, *cancel,
                                       &backup);
    // Leaves before the dump is marked and the fields are blanked, since without its backup the
    // erase has written nothing.
    if (result == kCodeBackupFailed) {
      if (!backup.problem.empty()) ShowBackupFailed(port, backup.problem);
      return;
    }
    // Whatever was reached, the data memory is no longer what the dump and
    // the fields show: a later update must compare against nothing there.
    if (!session->data_dump_path.empty()) {
      session->Integrity().MarkRangeUntrusted(session->data_dump_path, 0,
                                              session->Model().data_area_size);
    }
    port.SetText(IDC_INSTALLED_VOICE, txt::kTwelveSpaces);
    port.SetText(IDC_INSTALLED_DB, txt::kTwelveSpaces);
    if (window.m_bServiceMode) port.SetText(IDC_SERVICE_SIG_VERSION, txt::kTwelveSpaces);
    // After any other result the status keeps its last text, and TellJobEnd decides from the trace
    // whether a box follows.
    if (result == 0) port.StatusSetText(0, txt::kReady);
    TellJobEnd(window, *session, observer.Trace());
  });
}

void EnableServiceCommands(WindowPort& port, bool enabled) {
  port.Enable(IDC_SERVICE_READ, enabled);
  port.Enable(IDC_SERVICE_ERASE, enabled);
}

}  // namespace velmora
