// The update worker and its job driver.
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace velmora {

struct MainWindow;
class WindowPort;
class CScsiDevice;

enum class JobResult { kSuccess, kFailure, kAbandoned, kStopped };

// Set by the starter before the thread starts, cleared by the worker last.
extern std::atomic<bool> g_bWorkerRunning;
// 1 while a job started by the menu settings button runs.
extern std::atomic<int> g_nStartedFromDialog;

void OnUpload(MainWindow& window);  // button 1052
// Starts UpdateWorker on its own (detached) thread; false when one already runs.
bool StartUpdateWorker(MainWindow& window, int started_from_dialog);
// Runs a job on the worker thread (one at a time, as the update worker);
// false when a worker already runs or no thread could be had.
bool StartWorker(std::function<void()> job);
// The worker's body; runs on the calling thread (tests call it directly).
void UpdateWorker(MainWindow& window);
// Runs the routine of g_nJob on the file. *touched: whether blocks were sent;
// *code: the routine's result code.
JobResult RunJob(MainWindow& window, const std::string& path, bool* touched = nullptr,
                 int* code = nullptr);
void DisableDataControls(WindowPort& port);
void EnableDataControls(MainWindow& window);
void ShowResultMessage(MainWindow& window, int code);

}  // namespace velmora
