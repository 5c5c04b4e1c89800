// Connects every button and radio button of the main window to its handler.
#pragma once

namespace velmora {

struct MainWindowShell;

void ConnectHandlers(MainWindowShell& shell);

}  // namespace velmora
