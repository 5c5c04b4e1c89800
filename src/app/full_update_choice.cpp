// Radio 1015 "FW+БД+ГОЛОС": a local upload writes the package's components.
#include "app/main_window.h"
#include "app/mode_handlers.h"
#include "app/window_port.h"
#include "res/resource.h"
#include "res/texts.h"

namespace velmora {

void OnFullUpdateChoice(MainWindow& window) {
  WindowPort& port = window.port;
  window.m_nJob = JOB_FIRMWARE;
  port.Enable(IDC_OPEN_PACKAGE, true);
  // A package has to be opened before anything can be uploaded.
  port.Enable(IDC_UPLOAD, false);
  ApplyReadyLook(port, txt::kReady);
  window.m_bMenuMode = 0;
}

}  // namespace velmora
