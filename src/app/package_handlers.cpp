#include "app/package_handlers.h"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include "app/main_window.h"
#include "app/update_worker.h"
#include "app/window_port.h"
#include "device/model_catalogue.h"
#include "packages/local_package.h"
#include "packages/package_versions.h"
#include "packages/server_version.h"
#include "packages/staging_folder.h"
#include "res/resource.h"
#include "res/texts.h"

namespace velmora {
namespace {

// What a running download keeps away from the user: every control that
// starts or prepares a job, and the source radios whose handlers would
// enable some of them again.
constexpr std::array<int, 9> kLockedDuringDownload = {
    IDC_OPEN_PACKAGE,      IDC_UPLOAD,
    IDC_MENU_SETTINGS,     IDC_SERVER_DOWNLOAD,
    IDC_VOICE_LIST,        IDC_RADIO_FULL_UPDATE,
    IDC_RADIO_MENU,        IDC_RADIO_SOURCE_SERVER,
    IDC_RADIO_SOURCE_LOCAL};

using ControlStates = std::array<bool, kLockedDuringDownload.size()>;

ControlStates LockControls(WindowPort& port) {
  ControlStates states{};
  for (std::size_t i = 0; i < kLockedDuringDownload.size(); ++i) {
    states[i] = port.IsEnabled(kLockedDuringDownload[i]);
    port.Enable(kLockedDuringDownload[i], false);
  }
  return states;
}

void RestoreControls(WindowPort& port, const ControlStates& states) {
  for (std::size_t i = 0; i < kLockedDuringDownload.size(); ++i) {
    port.Enable(kLockedDuringDownload[i], states[i]);
  }
}

bool ClaimDownload(MainWindow& window) {
  std::lock_guard lock(window.download_mutex);
  if (window.download_running) return false;
  window.download_running = true;
  return true;
}

void ReleaseDownload(MainWindow& window) {
  {
    std::lock_guard lock(window.download_mutex);
    window.download_running = false;
  }
  window.download_idle.notify_all();
}

// The status display shows the percentage (an empty text makes it draw the
// position as "N%"); only whole-percent changes are passed on.
DownloadPercent StatusPercent(WindowPort& port) {
  auto last = std::make_shared<int>(-1);
  return [&port, last](int percent) {
    if (percent == *last) return;
    *last = percent;
    port.StatusSetPos(0, percent);
  };
}

// Runs on the UI thread once the download thread is done: the window as it
// was before the click, then the result, then the update worker on the
// staged package (started-from-dialog mark 0). Nothing when the closing
// window has taken the result first (StopWindowThreads).
void FinishServerDownload(MainWindow& window, const ControlStates& states) {
  std::optional<ServerPackage> fetched;
  {
    std::lock_guard lock(window.download_mutex);
    fetched = std::exchange(window.download_result, std::nullopt);
  }
  if (!fetched) return;
  const ServerPackage& package = *fetched;
  WindowPort& port = window.port;
  RestoreControls(port, states);
  ApplyReadyLook(port, txt::kReady);
  if (ShowServerPackage(window, package)) {
    // Without a worker nobody would remove the folder it was staged in.
    if (!StartUpdateWorker(window, 0)) RemoveStagingFolder(package.staging_folder);
  } else {
    ShowResultMessage(window, MessageCodeOf(package.status));
  }
  ReleaseDownload(window);
}

}  // namespace

std::array<char, 4> ShowPackageVersions(WindowPort& port, int model, std::string_view name) {
  const PackageVersions versions = ReadPackageVersions(model, name);
  port.SetText(IDC_PACKAGE_FW, versions.firmware);
  port.SetText(IDC_PACKAGE_VOICE, versions.voice);
  port.SetText(IDC_PACKAGE_DB, versions.database);
  port.SetText(IDC_PACKAGE_SIG, versions.signature);
  return versions.firmware_chars;
}

void OnOpenPackage(MainWindow& window) {
  WindowPort& port = window.port;
  std::string path;
  const auto chosen = port.ChooseFile();
  // In menu mode (the button is enabled there after a failed menu job) a
  // chosen package means the full update again: the radios and the job say
  // so before the name is checked. Without a choice the menu job stays as it
  // was, startable.
  if (window.m_nJob != JOB_FIRMWARE) {
    if (!chosen) return;
    window.m_nJob = JOB_FIRMWARE;
    window.m_bMenuMode = 0;
    window.UpdateData(true);
    window.m_nDataChoice = 0;
    window.UpdateData(false);
  }
  if (chosen) {
    path = *chosen;
    window.UpdateData(true);
    window.m_strFilePath = path;
    window.UpdateData(false);
  }

  const int model = window.Model();
  const PackageCheck check = CheckPackageFile(model, path);
  if (!check.accepted) {
    port.StatusSetText(0, txt::kPackageNotFound);
    port.Enable(IDC_UPLOAD, false);
    return;
  }
  PackageChoice package;
  package.fw_field = ShowPackageVersions(port, model, check.name);
  port.StatusSetText(0, check.name);
  package.path = check.path;
  // The user's own file: its folder is never the program's to remove.
  window.SetPackage(package);
  port.Enable(IDC_UPLOAD, true);
  window.m_bPackageReady = 1;
}

void OnSourceLocal(MainWindow& window) {
  WindowPort& port = window.port;
  port.Enable(IDC_SERVER_DOWNLOAD, false);
  port.Enable(IDC_VOICE_LIST, false);
  port.Enable(IDC_RADIO_FULL_UPDATE, true);
  port.Enable(IDC_OPEN_PACKAGE, true);
  if (window.Model() >= 3) {
    if (window.m_nJob == JOB_MENU) {
      port.Enable(IDC_OPEN_PACKAGE, false);
      port.Enable(IDC_UPLOAD, true);
    }
    port.Enable(IDC_MENU_SETTINGS, true);
  }
  port.Enable(IDC_CHECK_VERIFY, true);
}

bool ShowServerPackage(MainWindow& window, const ServerPackage& package) {
  if (package.status != ServerFetchStatus::kStaged) return false;
  PackageChoice choice;
  choice.fw_field = ShowPackageVersions(window.port, window.Model(), package.package_name);
  choice.path = package.package_path;
  choice.staging_folder = package.staging_folder;
  window.SetPackage(choice);
  return true;
}

void OnServerDownload(MainWindow& window) {
  // A running worker may be about to remove the staging folder.
  if (window.m_bWorkerRunning) return;
  if (!ClaimDownload(window)) return;
  WindowPort& port = window.port;
  ServerRequest request;
  request.model = window.Model();
  request.voice_item_data = port.ListSelectedData(IDC_VOICE_LIST);
  request.base = ServerBase(window.settings);
  request.work_folder = window.work_folder;
  request.options = window.server_http;
  request.progress = StatusPercent(port);
  const ControlStates states = LockControls(port);
  port.StatusSetPos(0, 0);
  port.StatusSetText(0, "");
  port.StatusSetShowText(0, true);

  std::lock_guard lock(window.threads_mutex);
  if (window.threads_stopped) {
    RestoreControls(port, states);
    ReleaseDownload(window);
    return;
  }
  // The download before has handed its result over: this joins what is left of its thread.
  window.download_thread = std::jthread();
  window.download_thread = std::jthread([&window, request, states](std::stop_token stop) mutable {
    // A closing window ends the transfer; what it fetched is not left behind.
    request.options.stop = stop;
    const ServerPackage package = DownloadServerPackage(request);
    if (stop.stop_requested()) {
      RemoveStagingFolder(package.staging_folder);
      ReleaseDownload(window);
      return;
    }
    {
      std::lock_guard result_lock(window.download_mutex);
      window.download_result = package;
    }
    window.port.PostToUi([&window, states] { FinishServerDownload(window, states); });
  });
}

void OnSourceServer(MainWindow& window) {
  WindowPort& port = window.port;
  port.Enable(IDC_RADIO_FULL_UPDATE, false);
  port.Enable(IDC_OPEN_PACKAGE, false);
  port.Enable(IDC_UPLOAD, false);
  port.Enable(IDC_MENU_SETTINGS, false);
  port.Enable(IDC_CHECK_VERIFY, false);
  if (OffersServerDownload(window.Model())) {
    port.Enable(IDC_SERVER_DOWNLOAD, true);
    port.Enable(IDC_VOICE_LIST, true);
  }
}

bool IsServerDownloadRunning(MainWindow& window) {
  std::lock_guard lock(window.download_mutex);
  return window.download_running;
}

void WaitServerDownloadIdle(MainWindow& window) {
  std::unique_lock lock(window.download_mutex);
  window.download_idle.wait(lock, [&window] { return !window.download_running; });
}

}  // namespace velmora
