// Fetching the newest package of the connected model from the vendor server:
// the version text, the model's archive for the chosen voice variant, the
// unpacking into the staging folder, and the handlers of "Загрузить" and of
// the server-source radio button.
//
// The steps up to "package staged" touch no window and may run on any
// thread (DownloadServerPackage); showing the result is a second step for
// the UI thread (PresentServerPackage). FetchServerPackage does both in one
// go for callers without a UI thread, such as the command line.
#pragma once

#include <functional>
#include <string>

namespace velmora {

struct MainWindow;
class WindowPort;

// The archive-name suffix of a voice variant (the low 8 bits of the voice
// list's item data): "", "_v2", "_m", "_mv2", "_kz"; "" for anything else.
std::string GetVoiceSuffix(int item_data);

// Percentage of the archive received, 0..100.
using DownloadPercent = std::function<void(int percent)>;

// Downloads g_strArchiveUrl into LocalArchivePath(). A stale archive of the
// same name is removed first, so a failed download leaves none behind.
bool DownloadArchive(const DownloadPercent& progress = {});

enum class ServerFetchStatus {
  kStaged,      // the package lies in the staging folder
  kNoVersion,   // no usable version text (message code 0)
  kNoArchive,   // the archive could not be downloaded or read (message code 1)
  kNoPackage,   // the archive holds no package of this model (message code 1)
  kNotOffered,  // the model takes local files only; nothing was asked (message code 1)
};

struct ServerPackage {
  ServerFetchStatus status = ServerFetchStatus::kNoVersion;
  std::string version;  // the server's version text
  std::string archive_url;
  std::string package_name;  // g_strStagedPackageName when staged
  std::string package_path;  // staging folder + "/" + package_name when staged
  std::string staging_folder;  // the folder this download made; removed after the job
};

// The message code of a failed fetch: 0 without a version, otherwise 1.
int MessageCodeOf(ServerFetchStatus status);

// Version text, archive URL, download, unpacking and pick; no window.
ServerPackage DownloadServerPackage(int voice_item_data, const DownloadPercent& progress = {});

// On the UI thread: a staged package has its versions shown and becomes
// g_strPackagePath (true); a failed fetch shows nothing (false).
bool ShowServerPackage(WindowPort& port, const ServerPackage& package);
// The same, and a failure shows "Пожалуйста, обновите устройство вручную с
// сайта!" in a message box.
bool PresentServerPackage(WindowPort& port, const ServerPackage& package);

// DownloadServerPackage followed by PresentServerPackage on the calling thread.
ServerPackage FetchServerPackage(WindowPort& port, int voice_item_data,
                                 const DownloadPercent& progress = {});

// Button 1007 "Загрузить". The download runs on a thread of its own while the
// data controls, 1007 and the source radios are disabled and the status
// display shows the percentage; the result is handed back to the UI thread,
// which restores the controls, shows it and starts the update worker.
// A click while a download or a worker runs does nothing.
void OnServerDownload(MainWindow& window);
// Radio 1016.
void OnSourceServer(MainWindow& window);

bool IsServerDownloadRunning();
// Blocks until no download runs (tests, shutdown).
void WaitServerDownloadIdle();

}  // namespace velmora
