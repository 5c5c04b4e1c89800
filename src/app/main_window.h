// The main window as the logic sees it: its port and the values it keeps
// from its controls. The handlers of the window are free functions over this
// object and the shared state, so that they run the same under Qt, on the
// console and in tests.
#pragma once

#include <atomic>
#include <string>

#include "app/window_port.h"

namespace velmora {

struct MainWindow {
  explicit MainWindow(WindowPort& window_port) : port(window_port) {}

  WindowPort& port;
  // Values as last taken from the controls (UpdateData(true)).
  std::string m_strFilePath;     // edit 1006
  int m_nDataChoice = 0;         // 0 full update (1015), 1 menu settings (1019)
  int m_bVerify = 0;             // check box 1028
  int m_nSourceChoice = 0;       // 0 server (1016), 1 local file (1017)
  int m_bLogoHover = 0;
  std::atomic<int> m_bServiceMode{0};

  // true: take the controls' values into the members; false: put the members into the controls.
  void UpdateData(bool save_and_validate);
};

}  // namespace velmora
