// The main window put together: the view on screen, the port the logic
// talks through, and the logic's state, set up as the window opens.
#pragma once

#include "app/main_window.h"
#include "gui/main_window_view.h"
#include "gui/qt_window_port.h"

namespace velmora {

struct MainWindowShell {
  MainWindowShell();
  // The window's threads are joined while the view and the port still stand.
  ~MainWindowShell();
  MainWindowShell(const MainWindowShell&) = delete;
  MainWindowShell& operator=(const MainWindowShell&) = delete;

  MainWindowView view;
  QtWindowPort port{view};
  MainWindow window{port};
};

}  // namespace velmora
