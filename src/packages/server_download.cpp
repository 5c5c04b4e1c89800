#include "packages/server_download.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "app/main_window.h"
#include "device/model_catalogue.h"
#include "device/shared_state.h"
#include "engine/update_worker.h"
#include "packages/package_state.h"
#include "packages/package_versions.h"
#include "packages/server_version.h"
#include "packages/staging_folder.h"
#include "packages/wildcard_match.h"
#include "packages/zip_archive.h"
#include "platform/file_search.h"
#include "platform/http_download.h"
#include "platform/path_join.h"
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

std::mutex g_download_mutex;
std::condition_variable g_download_idle;
bool g_download_running = false;

bool ClaimDownload() {
  std::lock_guard lock(g_download_mutex);
  if (g_download_running) return false;
  g_download_running = true;
  return true;
}

void ReleaseDownload() {
  {
    std::lock_guard lock(g_download_mutex);
    g_download_running = false;
  }
  g_download_idle.notify_all();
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
// staged package (started-from-dialog mark 0).
void FinishServerDownload(MainWindow& window, const ServerPackage& package,
                          const ControlStates& states) {
  WindowPort& port = window.port;
  RestoreControls(port, states);
  ApplyReadyLook(port, txt::kReady);
  if (ShowServerPackage(port, package)) {
    // Without a worker nobody would remove the folder it was staged in.
    if (!StartUpdateWorker(window, 0)) RemoveStagingFolder(package.staging_folder);
  } else {
    ShowResultMessage(window, MessageCodeOf(package.status));
  }
  ReleaseDownload();
}

}  // namespace

std::string GetVoiceSuffix(int item_data) {
  switch (item_data & 0xFF) {
    case 1:
      return "_v2";
    case 2:
      return "_m";
    case 3:
      return "_mv2";
    case 4:
      return "_kz";
    default:
      return "";
  }
}

bool DownloadArchive(const DownloadPercent& progress) {
  const std::string local = LocalArchivePath();
  std::remove(local.c_str());
  HttpOptions options = ServerHttpOptions();
  options.max_bytes = kMaxArchiveBytes;
  if (progress) {
    options.progress = [&progress](std::uint64_t received, std::uint64_t total) {
      if (total != 0)
        progress(static_cast<int>(std::min<std::uint64_t>(received, total) * 100 / total));
    };
  }
  return DownloadUrlToFile(g_strArchiveUrl, local, options).ok();
}

int MessageCodeOf(ServerFetchStatus status) {
  return status == ServerFetchStatus::kNoVersion ? 0 : 1;
}

ServerPackage DownloadServerPackage(int voice_item_data, const DownloadPercent& progress) {
  ServerPackage package;
  // The window offers no download for these; the command line must not either.
  if (!OffersServerDownload(g_Device.nModel) || GetModelFilePrefix().empty()) {
    package.status = ServerFetchStatus::kNotOffered;
    return package;
  }
  if (!FetchServerVersion()) {
    package.status = ServerFetchStatus::kNoVersion;
    return package;
  }
  package.version = g_strServerVersion;
  const std::string suffix = GetVoiceSuffix(voice_item_data);
  const std::string prefix(GetModelFilePrefix());
  package.archive_url = g_strServerBase.Get() + package.version + "/" + prefix +
                        g_strServerVersionDigits.Get() + suffix + ".zip";
  g_strArchiveUrl = package.archive_url;

  // A failed download is not left for the unpacking to stumble over: an
  // archive of the same name from earlier must not be taken for the new one.
  if (!DownloadArchive(progress) || !UnpackArchive()) {
    package.status = ServerFetchStatus::kNoArchive;
    return package;
  }
  PickStagedPackage();
  // The versions are read from the name, and the engine places the database
  // by the firmware field: a name that is not this model's is no package.
  const std::string name = g_strStagedPackageName;
  const std::string path = JoinPath(g_strStagingFolder.Get(), name);
  const auto found = FindFile(path);
  if (name.empty() || !found || found->kind != EntryKind::kFile ||
      !WildcardMatch(FullPackagePattern(), name)) {
    // Nothing of the refused archive is kept.
    RemoveStagingFolder(g_strStagingFolder);
    package.status = ServerFetchStatus::kNoPackage;
    return package;
  }
  package.status = ServerFetchStatus::kStaged;
  package.staging_folder = g_strStagingFolder;
  package.package_name = name;
  package.package_path = path;
  return package;
}

bool ShowServerPackage(WindowPort& port, const ServerPackage& package) {
  if (package.status != ServerFetchStatus::kStaged) return false;
  ShowPackageVersions(port, package.package_name);
  g_strPackagePath = package.package_path;
  g_strPackageStagingFolder = package.staging_folder;
  return true;
}

bool PresentServerPackage(WindowPort& port, const ServerPackage& package) {
  if (ShowServerPackage(port, package)) return true;
  // The message box of ShowResultMessage codes 0 and 1, for callers without a main window.
  port.ShowMessage(txt::kUpdateManually, txt::kMainCaption, MessageIcon::kNone);
  return false;
}

ServerPackage FetchServerPackage(WindowPort& port, int voice_item_data,
                                 const DownloadPercent& progress) {
  ServerPackage package = DownloadServerPackage(voice_item_data, progress);
  PresentServerPackage(port, package);
  return package;
}

void OnServerDownload(MainWindow& window) {
  // A running worker may be about to remove the staging folder.
  if (g_bWorkerRunning) return;
  if (!ClaimDownload()) return;
  WindowPort& port = window.port;
  const int voice = port.ListSelectedData(IDC_VOICE_LIST);
  const ControlStates states = LockControls(port);
  port.StatusSetPos(0, 0);
  port.StatusSetText(0, "");
  port.StatusSetShowText(0, true);

  std::thread([&window, voice, states] {
    const ServerPackage package = DownloadServerPackage(voice, StatusPercent(window.port));
    window.port.PostToUi(
        [&window, package, states] { FinishServerDownload(window, package, states); });
  }).detach();
}

void OnSourceServer(MainWindow& window) {
  WindowPort& port = window.port;
  port.Enable(IDC_RADIO_FULL_UPDATE, false);
  port.Enable(IDC_OPEN_PACKAGE, false);
  port.Enable(IDC_UPLOAD, false);
  port.Enable(IDC_MENU_SETTINGS, false);
  port.Enable(IDC_CHECK_VERIFY, false);
  if (OffersServerDownload(g_Device.nModel)) {
    port.Enable(IDC_SERVER_DOWNLOAD, true);
    port.Enable(IDC_VOICE_LIST, true);
  }
}

bool IsServerDownloadRunning() {
  std::lock_guard lock(g_download_mutex);
  return g_download_running;
}

void WaitServerDownloadIdle() {
  std::unique_lock lock(g_download_mutex);
  g_download_idle.wait(lock, [] { return !g_download_running; });
}

}  // namespace velmora
