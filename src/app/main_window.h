// The main window as the logic sees it: its port, the values it keeps from
// its controls, and what the window works on: the device it identified (its
// session), the package it accepted, the mode of the upload button. The
// handlers of the window are free functions over this object, so that they
// run the same under Qt and in tests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/window_port.h"
#include "device/device_session.h"
#include "device/drive_registry.h"
#include "device/job_events.h"
#include "device/scsi_backend.h"
#include "menu/menu_block.h"
#include "packages/package_choice.h"
#include "packages/server_download.h"
#include "packages/server_version.h"
#include "platform/program_settings.h"

namespace velmora {

// What "Загрузить в устройство" runs (the window's job mode).
inline constexpr int JOB_FIRMWARE = 0;
inline constexpr int JOB_VOICE = 1;
inline constexpr int JOB_DATABASE = 2;
inline constexpr int JOB_SIGNATURE = 3;
inline constexpr int JOB_MENU = 5;
inline constexpr int JOB_MENU_DATA = 6;

struct MainWindow {
  explicit MainWindow(WindowPort& window_port) : port(window_port) {}
  // The window's threads end with it at the latest (StopWindowThreads).
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  WindowPort& port;
  // Values as last taken from the controls (UpdateData(true)).
  std::string m_strFilePath;  // edit 1006
  int m_nDataChoice = 0;      // 0 full update (1015), 1 menu settings (1019)
  int m_bVerify = 0;          // check box 1028
  int m_nSourceChoice = 0;    // 0 server (1016), 1 local file (1017)
  int m_bLogoHover = 0;
  std::atomic<int> m_bServiceMode{0};

  // true: take the controls' values into the members; false: put the members into the controls.
  void UpdateData(bool save_and_validate);

  // What the program gives the window before it opens: the backend the
  // search and the sessions use, the work folder, the program's settings.
  std::shared_ptr<PassThroughBackend> backend;
  std::string work_folder;  // ending in a separator
  ProgramSettings settings;
  HttpOptions server_http = ServerHttpOptions();  // the server download's timeouts
  DriveRegistry registry;                         // the drives the window's session holds

  // The identified device; the search sets it before it enables the
  // controls that start jobs, which read it afterwards.
  std::shared_ptr<DeviceSession> Session() const;
  void SetSession(std::shared_ptr<DeviceSession> session);
  int Model() const;  // the identified model code, 0 before a device is found

  std::atomic<int> m_bDeviceFound{0};  // set last by the search, once the window is complete
  std::atomic<int> m_nJob{JOB_FIRMWARE};
  std::atomic<int> m_bMenuMode{0};
  std::atomic<int> m_bPackageReady{0};

  // The accepted package (file or server download); a job takes a copy.
  PackageChoice Package() const;
  void SetPackage(PackageChoice package);

  // The menu settings block as the button last read it from the device, and
  // the 45 values the dialog's OK last chose.
  MenuBlockBytes MenuReceiveBlock() const;
  void SetMenuReceiveBlock(const MenuBlockBytes& block);
  MenuSendBytes MenuSendBlock() const;
  void SetMenuSendBlock(const MenuSendBytes& bytes);

  // The worker: one job at a time.
  std::atomic<bool> m_bWorkerRunning{false};
  // The token of the job that runs or ran last (a fresh one for every job
  // StartWorker starts): closing the window stops a job that has not begun
  // writing, which then writes nothing.
  std::shared_ptr<CancelToken> JobCancel() const;
  void SetJobCancel(std::shared_ptr<CancelToken> cancel);
  std::atomic<int> m_nStartedFromDialog{0};  // 1 while a job of the menu settings button runs
  // The upload button disabled the read-back option, which was enabled: the
  // job gives it back when it writes nothing.
  std::atomic<bool> m_bVerifyTakenByUpload{false};
  // Set when a job sends blocks to the device: the search identifies it
  // afresh once the job is over, so that its fields show what it now holds.
  std::atomic<bool> m_bDeviceWritten{false};
  // Set by CloseMainWindow: the window has closed through one of its own ways.
  std::atomic<bool> m_bClosed{false};
  // Held by the worker for a whole job and by the search while it asks the
  // device whether it is still there: the two never talk to it at once.
  std::mutex device_turn;

  // The device search's pauses: they end early when the host reports a drive
  // coming or going, and at once when the search is asked to stop.
  std::mutex search_mutex;
  std::condition_variable_any search_signal;
  std::uint64_t search_wakes = 0;  // raised when the host reports a drive coming or going

  // The server download (one at a time): claimed by the click, and the
  // package it fetched until the UI thread takes it (FinishServerDownload)
  // or the closing window removes what it staged.
  std::mutex download_mutex;
  std::condition_variable download_idle;
  bool download_running = false;
  std::optional<ServerPackage> download_result;

  // The window's threads, each owned here: the device search, the worker and
  // the server download. threads_mutex guards the three and the flags: once
  // the threads are stopped none starts any more. ~MainWindow stops and joins
  // them before any member goes.
  std::mutex threads_mutex;
  bool threads_stopped = false;
  std::jthread search_thread;
  std::jthread worker_thread;
  std::jthread download_thread;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<DeviceSession> session_;
  PackageChoice package_;
  MenuBlockBytes menu_receive_{};
  MenuSendBytes menu_send_{};
  std::shared_ptr<CancelToken> job_cancel_ = std::make_shared<CancelToken>();
};

// Ends the window's threads: no thread starts any more, the port stops
// waiting for the UI thread (WindowPort::Close), and each thread is asked to
// stop and joined. The search ends at once, the download within about a
// second (leaving no file), a job that has not begun writing ends at its next
// block having written nothing; a job that writes goes on to its end (a
// device is never left half written by a closing window). Called on the UI
// thread; later calls do nothing.
void StopWindowThreads(MainWindow& window);

// The window closes: its threads end (StopWindowThreads), a package a
// download staged that no job took is removed, and the session's files go
// as EndWindowFiles says (on every call: a dialog may be shown again).
void CloseMainWindow(MainWindow& window, bool keep_dumps);

}  // namespace velmora
