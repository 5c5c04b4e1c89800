// Radio 1019 "Меню": a local upload writes the menu settings file.
#include "app/main_window.h"
#include "app/mode_handlers.h"
#include "app/update_worker.h"
#include "app/window_port.h"
#include "res/resource.h"
#include "res/texts.h"

namespace velmora {

void OnMenuChoice(MainWindow& window) {
  WindowPort& port = window.port;
  window.m_nJob = JOB_MENU;
  port.Enable(IDC_UPLOAD, false);
  ApplyReadyLook(port, txt::kReady);
  window.m_bMenuMode = 1;
  EnableDataControls(window);
  // The menu job writes the settings file, not a package: nothing to open.
  port.Enable(IDC_OPEN_PACKAGE, false);
}

}  // namespace velmora
