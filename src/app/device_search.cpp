#include "app/device_search.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "app/main_window.h"
#include "app/mode_handlers.h"
#include "app/service_handlers.h"
#include "app/window_job_observer.h"
#include "app/window_port.h"
#include "device/device_session.h"
#include "device/drive_scan.h"
#include "device/hotplug_monitor.h"
#include "device/job_events.h"
#include "device/virtual_backend.h"
#include "device/model_catalogue.h"
#include "device/scsi_device.h"
#include "packages/staging_folder.h"
#include "res/resource.h"
#include "res/texts.h"
#include "versions/read_installed_versions.h"

namespace velmora {
namespace {

constexpr auto kRoundPause = std::chrono::milliseconds(1000);
// The second check of a device that did not answer right after a job.
constexpr auto kRecheckPause = std::chrono::milliseconds(200);

// Waits for the pause, or until the host reports a drive coming or going;
// true when a stop was asked for (which ends the wait at once).
bool WaitForStop(MainWindow& window, const std::stop_token& stop, std::chrono::milliseconds pause) {
  std::unique_lock lock(window.search_mutex);
  const std::uint64_t wakes = window.search_wakes;
  window.search_signal.wait_for(lock, stop, pause,
                                [&window, wakes] { return window.search_wakes != wakes; });
  return stop.stop_requested();
}

// Udev's word that a drive came or went cuts the pause short. Virtual
// devices come and go without the host's knowledge: they need none.
std::unique_ptr<HotplugMonitor> WatchHostDrives(MainWindow& window) {
  if (std::dynamic_pointer_cast<VirtualBackend>(window.backend)) return nullptr;
  return HotplugMonitor::Start([&window] {
    {
      std::lock_guard lock(window.search_mutex);
      ++window.search_wakes;
    }
    window.search_signal.notify_all();
  });
}

// Scans once a second until a drive answers as the device; nothing when stopped.
std::optional<FoundDrive> SearchDevice(MainWindow& window, const std::stop_token& stop) {
  DriveScanner scanner(window.backend, &window.registry);
  bool hint_shown = false;
  int in_use_shown = -1;  // the drive whose device another program has, as shown
  for (;;) {
    if (auto found = scanner.ScanDrivesOnce()) return found;
    // Without rights the search would wait for ever in silence: say what to do.
    if (!hint_shown && scanner.AccessDeniedSeen()) {
      window.port.StatusSetText(0, txt::kNoAccessHint);
      hint_shown = true;
    }
    // A device another program has is there, not absent: say so while it
    // lasts; the next round tries it again.
    const int in_use = scanner.BusyDrives().empty() ? -1 : scanner.BusyDrives().front();
    if (in_use != in_use_shown) {
      window.port.StatusSetText(0, in_use >= 0   ? DriveInUseText(in_use)
                                   : hint_shown ? std::string(txt::kNoAccessHint)
                                                : std::string(txt::kSearching));
      in_use_shown = in_use;
    }
    if (WaitForStop(window, stop, kRoundPause)) return std::nullopt;
  }
}

void ShowDeviceFields(MainWindow& window, const DeviceIdentity& identity) {
  WindowPort& port = window.port;
  port.SetText(IDC_MODEL_NAME, ModelFieldText(identity));
  port.SetText(IDC_INSTALLED_FW, FormatVersion(identity.abFwVersion));
  port.SetText(IDC_INSTALLED_VOICE, FormatVersion(identity.abVoiceVersion));
  port.SetText(IDC_INSTALLED_DB, FormatDbVersion(identity.acDbVersion));
  if (window.m_bServiceMode && ShowsSignatureVersion(identity.nModel)) {
    port.SetText(IDC_SERVICE_SIG_VERSION, FormatVersion(identity.abSigVersion));
  }
}

// False when the device is not the window's to identify: another program
// took it between the search and the session (the search goes on), or the
// search was stopped while it read the device's memory.
bool IdentifyFoundDevice(MainWindow& window, const FoundDrive& found, const CancelToken& stop) {
  WindowPort& port = window.port;
  auto session = std::make_shared<DeviceSession>(window.backend, found.drive, window.work_folder,
                                                 &window.registry);
  if (!session->HoldsDevice()) return false;
  EnableServiceCommands(port, false);
  session->Adopt(found.identity);
  window.SetSession(session);
  SetupVoiceList(port, static_cast<std::uint8_t>(session->identity.nModel));
  port.StatusSetText(0, txt::kReady);
  WindowJobObserver observer(window, {false, txt::kCheckingVersion});
  ReadInstalledVersions(*session, observer, &stop);
  if (stop.Cancelled()) return false;
  ShowDeviceFields(window, session->identity);
  port.StatusSetPos(0, 0);
  // Blocks that could not be read leave versions missing: say why.
  if (!IncompleteDumpRanges(*session).empty()) port.StatusSetText(0, txt::kConnectionError);
  if (OffersServerDownload(session->identity.nModel)) {
    port.Enable(IDC_SERVER_DOWNLOAD, true);
    port.Enable(IDC_VOICE_LIST, true);
  }
  LockLocalSource(port, 0);
  EnableServiceCommands(port, true);
  // Last: whoever waits for the flag finds the window complete.
  window.m_bDeviceFound = 1;
  return true;
}

// The device for the search's own commands, when no job has it: a probe or
// a fresh identification never runs beside a job on the same device, and a
// job started meanwhile waits for it to end.
class DeviceTurn {
 public:
  explicit DeviceTurn(MainWindow& window)
      : lock_(window.device_turn, std::try_to_lock), job_running_(window.m_bWorkerRunning) {}
  bool Held() const { return lock_.owns_lock() && !job_running_; }

 private:
  std::unique_lock<std::mutex> lock_;
  bool job_running_;
};

bool StillAnswers(const DeviceSession& session) {
  CScsiDevice probe = session.MakeDevice();
  DeviceIdentity identity;
  return probe.Identify(session.Drive(), identity) == 1;
}

// After a job that wrote: what the device now holds, in the version fields.
// The status line and the result fields keep what the job ended with.
bool IdentifyAfresh(MainWindow& window, DeviceSession& session, const CancelToken& stop) {
  if (!session.IdentifyAgain()) return false;
  EnableServiceCommands(window.port, false);
  ReadInstalledVersions(session, NoObserver(), &stop);
  ShowDeviceFields(window, session.identity);
  EnableServiceCommands(window.port, true);
  return true;
}

// The window as at start, searching: no device, no package, fields blank.
void ReturnToSearch(MainWindow& window) {
  window.m_bDeviceFound = 0;
  const PackageChoice package = window.Package();
  RemoveStagingFolder(package.staging_folder);
  window.SetPackage({});
  window.m_bPackageReady = 0;
  window.m_bMenuMode = 0;
  window.m_nJob = JOB_FIRMWARE;
  window.SetSession(nullptr);
  // The controls' values belong to the UI thread: the controls are set as
  // at start there, before anything the search shows next.
  window.port.PostToUi([&window] {
    window.port.ListClear(IDC_VOICE_LIST);
    InitMainWindow(window);
    // Revealed service controls stay revealed: that was the user's choice, not the device's.
    if (window.m_bServiceMode) OnRevealService(window);
  });
}

enum class WatchEnd { kGone, kStopped };

// Once a second, while no job runs, asks the identified device whether it is
// still there; two checks in a row without an answer mean it has gone. After
// a job the device is asked at once, so a job ended by a lost device returns
// the window to the search as soon as the job has shown its result.
WatchEnd WatchIdentifiedDevice(MainWindow& window, const std::stop_token& stop,
                               const CancelToken& cancel) {
  int misses = 0;
  bool job_seen = false;
  std::chrono::milliseconds pause = kRoundPause;
  for (;;) {
    if (WaitForStop(window, stop, pause)) return WatchEnd::kStopped;
    pause = kRoundPause;
    const auto session = window.Session();
    if (!session) return WatchEnd::kGone;
    DeviceTurn turn(window);
    if (!turn.Held()) {
      job_seen = true;
      misses = 0;
      continue;
    }
    // A job short enough to fall between two checks wrote all the same.
    if (window.m_bDeviceWritten.exchange(false)) {
      job_seen = false;
      if (IdentifyAfresh(window, *session, cancel)) continue;
      misses = 1;
      pause = kRecheckPause;
      continue;
    }
    if (StillAnswers(*session)) {
      misses = 0;
      continue;
    }
    if (++misses >= 2) return WatchEnd::kGone;
    // Right after a job, the second check follows at once.
    if (job_seen) pause = kRecheckPause;
    job_seen = false;
  }
}

}  // namespace

void DiscoveryThread(MainWindow& window, std::stop_token stop) {
  // The device's memory is read under a token the stop cancels: a search
  // stopped while it identifies a device ends at the next block.
  CancelToken cancel;
  const std::stop_callback on_stop(stop, [&cancel] { cancel.Cancel(); });
  WindowPort& port = window.port;
  // A device identified before is given up: its session frees its drive.
  window.SetSession(nullptr);
  window.m_bDeviceFound = 0;
  const auto monitor = WatchHostDrives(window);
  for (;;) {
    ApplyReadyLook(port, txt::kSearching);
    LockLocalSource(port, 1);
    const auto found = SearchDevice(window, stop);
    if (!found) return;
    if (!IdentifyFoundDevice(window, *found, cancel)) {
      if (WaitForStop(window, stop, kRoundPause)) return;
      continue;
    }
    window.m_bDeviceWritten = false;
    if (WatchIdentifiedDevice(window, stop, cancel) == WatchEnd::kStopped) return;
    ReturnToSearch(window);
  }
}

void StartDiscoveryThread(MainWindow& window) {
  std::lock_guard lock(window.threads_mutex);
  if (window.threads_stopped) return;
  // A search started before is stopped and joined first: one at a time.
  window.search_thread = std::jthread();
  window.search_thread =
      std::jthread([&window](std::stop_token stop) { DiscoveryThread(window, std::move(stop)); });
}

void StopDiscovery(MainWindow& window) {
  std::jthread search;
  {
    std::lock_guard lock(window.threads_mutex);
    search = std::move(window.search_thread);
  }
  // Joined outside the lock; the destructor asks the thread to stop first.
}

}  // namespace velmora
