// The main window's "Настройки меню" button.
#pragma once

namespace velmora {

struct MainWindow;

// Button 1020: reads the device's block into "Parameters.ini", runs the
// dialog and, when OK changed anything, writes the file's values to the
// device on the worker (the job leaves the status display alone).
void OnMenuSettings(MainWindow& window);

}  // namespace velmora
