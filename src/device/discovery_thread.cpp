#include "device/discovery_thread.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "app/main_window.h"
#include "app/mode_handlers.h"
#include "app/window_port.h"
#include "device/drive_scan.h"
#include "device/drive_slots.h"
#include "device/model_catalogue.h"
#include "device/scsi_backend.h"
#include "device/shared_state.h"
#include "res/resource.h"
#include "res/texts.h"
#include "versions/read_installed_versions.h"

namespace velmora {
namespace {

constexpr auto kRoundPause = std::chrono::milliseconds(1000);

// StopDiscovery raises the generation; a thread stops when the generation it
// started under has passed. A stop thus ends the threads that run, and a
// later search starts afresh.
std::mutex g_stop_mutex;
std::condition_variable g_stop_signal;
std::uint64_t g_stop_generation = 0;

std::uint64_t CurrentGeneration() {
  std::lock_guard lock(g_stop_mutex);
  return g_stop_generation;
}

// Waits for the pause (for ever when none); true when a stop was asked for.
bool WaitForStop(std::uint64_t generation, std::optional<std::chrono::milliseconds> pause) {
  std::unique_lock lock(g_stop_mutex);
  const auto stopped = [generation] { return g_stop_generation != generation; };
  if (pause) return g_stop_signal.wait_for(lock, *pause, stopped);
  g_stop_signal.wait(lock, stopped);
  return true;
}

// Scans once a second until a drive answers as the device; -1 when stopped.
int SearchDevice(WindowPort& port, std::uint64_t generation) {
  bool hint_shown = false;
  for (;;) {
    const int drive = ScanDrivesOnce();
    if (drive >= 0) return drive;
    // Without rights the search would wait for ever in silence: say what to do.
    if (!hint_shown && AccessDeniedSeen()) {
      port.StatusSetText(0, txt::kNoAccessHint);
      hint_shown = true;
    }
    if (WaitForStop(generation, kRoundPause)) return -1;
  }
}

void ShowDeviceFields(MainWindow& window) {
  WindowPort& port = window.port;
  port.SetText(IDC_MODEL_NAME, ModelFieldText());
  port.SetText(IDC_INSTALLED_FW, FormatVersion(g_Device.abFwVersion));
  port.SetText(IDC_INSTALLED_VOICE, FormatVersion(g_Device.abVoiceVersion));
  port.SetText(IDC_INSTALLED_DB, FormatDbVersion(g_Device.acDbVersion));
  if (window.m_bServiceMode && g_Device.nModel == 8) {
    port.SetText(IDC_SERVICE_SIG_VERSION, FormatVersion(g_Device.abSigVersion));
  }
}

void IdentifyFoundDevice(MainWindow& window, int drive) {
  WindowPort& port = window.port;
  ApplyOldHardwareRule();
  g_nDeviceDrive = drive;
  SetupVoiceList(port, static_cast<std::uint8_t>(g_Device.nModel));
  port.StatusSetText(0, txt::kReady);
  ReadInstalledVersions(&port);
  ShowDeviceFields(window);
  port.StatusSetPos(0, 0);
  // Blocks that could not be read leave versions missing: say why.
  if (!IncompleteDumpRanges().empty()) port.StatusSetText(0, txt::kConnectionError);
  if (OffersServerDownload(g_Device.nModel)) {
    port.Enable(IDC_SERVER_DOWNLOAD, true);
    port.Enable(IDC_VOICE_LIST, true);
  }
  LockLocalSource(port, 0);
  // Last: whoever waits for the flag finds the window complete.
  g_bDeviceFound = 1;
}

}  // namespace

void DiscoveryThread(MainWindow& window) {
  const std::uint64_t generation = CurrentGeneration();
  WindowPort& port = window.port;
  ClearDriveSlots();
  ApplyReadyLook(port, txt::kSearching);
  LockLocalSource(port, 1);
  const int drive = SearchDevice(port, generation);
  if (drive < 0) return;
  IdentifyFoundDevice(window, drive);
  // One device per run: the identity stays as recorded until the process ends.
  WaitForStop(generation, std::nullopt);
}

void StartDiscoveryThread(MainWindow& window) {
  std::thread([&window] { DiscoveryThread(window); }).detach();
}

void StopDiscovery() {
  {
    std::lock_guard lock(g_stop_mutex);
    ++g_stop_generation;
  }
  g_stop_signal.notify_all();
}

}  // namespace velmora
