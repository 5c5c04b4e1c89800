#include "app/device_search.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/main_window.h"
#include "app/mode_handlers.h"
#include "app/window_job_observer.h"
#include "app/window_port.h"
#include "device/device_session.h"
#include "device/drive_scan.h"
#include "device/model_catalogue.h"
#include "res/resource.h"
#include "res/texts.h"
#include "versions/read_installed_versions.h"

namespace velmora {
namespace {

constexpr auto kRoundPause = std::chrono::milliseconds(1000);

std::uint64_t CurrentGeneration(MainWindow& window) {
  std::lock_guard lock(window.search_mutex);
  return window.search_generation;
}

// Waits for the pause (for ever when none); true when a stop was asked for.
bool WaitForStop(MainWindow& window, std::uint64_t generation,
                 std::optional<std::chrono::milliseconds> pause) {
  std::unique_lock lock(window.search_mutex);
  const auto stopped = [&window, generation] { return window.search_generation != generation; };
  if (pause) return window.search_signal.wait_for(lock, *pause, stopped);
  window.search_signal.wait(lock, stopped);
  return true;
}

// Scans once a second until a drive answers as the device; nothing when stopped.
std::optional<FoundDrive> SearchDevice(MainWindow& window, std::uint64_t generation) {
  DriveScanner scanner(window.backend, &window.registry);
  bool hint_shown = false;
  for (;;) {
    if (auto found = scanner.ScanDrivesOnce()) return found;
    // Without rights the search would wait for ever in silence: say what to do.
    if (!hint_shown && scanner.AccessDeniedSeen()) {
      window.port.StatusSetText(0, txt::kNoAccessHint);
      hint_shown = true;
    }
    if (WaitForStop(window, generation, kRoundPause)) return std::nullopt;
  }
}

void ShowDeviceFields(MainWindow& window, const DeviceIdentity& identity) {
  WindowPort& port = window.port;
  port.SetText(IDC_MODEL_NAME, ModelFieldText(identity));
  port.SetText(IDC_INSTALLED_FW, FormatVersion(identity.abFwVersion));
  port.SetText(IDC_INSTALLED_VOICE, FormatVersion(identity.abVoiceVersion));
  port.SetText(IDC_INSTALLED_DB, FormatDbVersion(identity.acDbVersion));
  if (window.m_bServiceMode && identity.nModel == 8) {
    port.SetText(IDC_SERVICE_SIG_VERSION, FormatVersion(identity.abSigVersion));
  }
}

void IdentifyFoundDevice(MainWindow& window, const FoundDrive& found) {
  WindowPort& port = window.port;
  auto session = std::make_shared<DeviceSession>(window.backend, found.drive, window.work_folder,
                                                 &window.registry);
  session->identity = found.identity;
  ApplyOldHardwareRule(session->identity);
  window.SetSession(session);
  SetupVoiceList(port, static_cast<std::uint8_t>(session->identity.nModel));
  port.StatusSetText(0, txt::kReady);
  WindowJobObserver observer(window, {false, txt::kCheckingVersion});
  ReadInstalledVersions(*session, observer);
  ShowDeviceFields(window, session->identity);
  port.StatusSetPos(0, 0);
  // Blocks that could not be read leave versions missing: say why.
  if (!IncompleteDumpRanges(*session).empty()) port.StatusSetText(0, txt::kConnectionError);
  if (OffersServerDownload(session->identity.nModel)) {
    port.Enable(IDC_SERVER_DOWNLOAD, true);
    port.Enable(IDC_VOICE_LIST, true);
  }
  LockLocalSource(port, 0);
  // Last: whoever waits for the flag finds the window complete.
  window.m_bDeviceFound = 1;
}

}  // namespace

void DiscoveryThread(MainWindow& window) {
  const std::uint64_t generation = CurrentGeneration(window);
  WindowPort& port = window.port;
  // A device identified before is given up: its session frees its drive.
  window.SetSession(nullptr);
  window.m_bDeviceFound = 0;
  ApplyReadyLook(port, txt::kSearching);
  LockLocalSource(port, 1);
  const auto found = SearchDevice(window, generation);
  if (!found) return;
  IdentifyFoundDevice(window, *found);
  // One device per run: the identity stays as recorded until the process ends.
  WaitForStop(window, generation, std::nullopt);
}

void StartDiscoveryThread(MainWindow& window) {
  std::thread([&window] { DiscoveryThread(window); }).detach();
}

void StopDiscovery(MainWindow& window) {
  {
    std::lock_guard lock(window.search_mutex);
    ++window.search_generation;
  }
  window.search_signal.notify_all();
}

}  // namespace velmora
