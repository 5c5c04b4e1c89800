// Renders the main window and its dialogs to PNG files, for the README: the
// window while it searches, the same window once the device has been plugged
// in and identified, the about box and the menu settings dialog, in the
// language the program was started in. Used by scripts/screenshot.
#pragma once

#include <QString>
#include <functional>

namespace velmora {

struct MainWindowShell;

// Starts the sequence on the running window; `plug_in` attaches the device
// once the searching picture is taken. Closes the window when done (result
// 0) or when a state does not come within the time limit (result 1).
void StartScreenshots(MainWindowShell& shell, const QString& folder, std::function<void()> plug_in);

}  // namespace velmora
