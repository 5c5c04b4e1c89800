/*
 * Binds the view before InitMainWindow runs, and stops the threads before members are destroyed.
 */
#include "gui/main_window_shell.h"

#include "app/main_window.h"
#include "app/mode_handlers.h"

namespace velmora {

MainWindowShell::MainWindowShell() {
  view.Bind(&window);
  InitMainWindow(window);
}

MainWindowShell::~MainWindowShell() { StopWindowThreads(window); }

}  // namespace velmora
