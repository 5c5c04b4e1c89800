// The window's handlers of the package choice: "Открыть", the local-source
// radio, the server download's "Загрузить" and the server-source radio.
#pragma once

#include <string_view>

#include "packages/server_download.h"

namespace velmora {

struct MainWindow;
class WindowPort;

// Fills fields 1038, 1039, 1040 and 1045 from a package name of the model
// and returns the name's firmware characters.
std::array<char, 4> ShowPackageVersions(WindowPort& port, int model, std::string_view name);

void OnOpenPackage(MainWindow& window);  // button 1005 "Открыть"
void OnSourceLocal(MainWindow& window);  // radio 1017

// Button 1007 "Загрузить". The download runs on a thread of its own while the
// data controls, 1007 and the source radios are disabled and the status
// display shows the percentage; the result is handed back to the UI thread,
// which restores the controls, shows it and starts the update worker.
// A click while a download or a worker runs does nothing.
void OnServerDownload(MainWindow& window);
void OnSourceServer(MainWindow& window);  // radio 1016
// On the UI thread: a staged package has its versions shown and becomes the
// window's package (true); a failed fetch shows nothing (false).
bool ShowServerPackage(MainWindow& window, const ServerPackage& package);

bool IsServerDownloadRunning(MainWindow& window);
// Blocks until no download runs (tests, shutdown).
void WaitServerDownloadIdle(MainWindow& window);

}  // namespace velmora
