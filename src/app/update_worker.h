// The window's worker: the upload button, the worker thread (one job at a
// time), and what the window shows around a job.
#pragma once

#include <functional>
#include <string>

#include "backup/backup_step.h"

namespace velmora {

struct MainWindow;
class WindowPort;
class CancelToken;
class DeviceSession;
struct JobTrace;

void OnUpload(MainWindow& window);  // button 1052
// Runs UpdateWorker on the worker thread; false when a job already runs.
bool StartUpdateWorker(MainWindow& window, int started_from_dialog);
// Runs a job on the worker thread (one at a time), which the window owns;
// false when a job already runs, the window's threads are stopped, or no
// thread could be had. The job gets a token of its own (MainWindow::JobCancel)
// that the thread's stop reaches: a stop before the job's first write means
// it writes nothing. READ and ERASE are disabled from the start until the job
// has ended.
bool StartWorker(MainWindow& window, std::function<void()> job);
// The worker's body: the menu job in menu mode, otherwise the full update of
// the accepted package on the identified device. Runs on the calling thread
// (tests call it directly).
void UpdateWorker(MainWindow& window);
// The menu job of the window: "Parameters.ini" written to the device.
JobTrace RunMenuJob(MainWindow& window);
// At the end of a job that failed: a message box says what happened to the
// device and what to do, while the result fields and the status display still
// show what the job left (the search goes back to its start only after the
// job, so only after the box is closed). Nothing for a job that succeeded or
// already showed an error message of its own.
void TellJobEnd(MainWindow& window, const DeviceSession& session, const JobTrace& trace);


// A token nobody stops, for a job run outside the worker.
const CancelToken& NeverCancelled();

// Backups as the settings file asks for them (velmora-updater.ini, [backup] keep).
BackupPolicy WindowBackupPolicy(const MainWindow& window);
// A backup that could not be written: nothing was written to the device.
void ShowBackupFailed(WindowPort& port, const std::string& problem);

void DisableDataControls(WindowPort& port);
void EnableDataControls(MainWindow& window);
void ShowResultMessage(MainWindow& window, int code);

}  // namespace velmora
