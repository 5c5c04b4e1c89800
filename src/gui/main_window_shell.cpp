#include "gui/main_window_shell.h"

#include "app/mode_handlers.h"

namespace velmora {

MainWindowShell::MainWindowShell() {
  view.Bind(&window);
  InitMainWindow(window);
}

}  // namespace velmora
