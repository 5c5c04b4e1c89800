/*
 * Ties control ids to the logic's handler functions: the view stores one closure per id and calls
 * it with the shell's window.
 */
#include "gui/connect_handlers.h"

#include "app/menu_handlers.h"
#include "app/mode_handlers.h"
#include "app/package_handlers.h"
#include "app/service_handlers.h"
#include "app/update_worker.h"
#include "gui/main_window_shell.h"
#include "gui/menu_settings_dialog.h"
#include "res/resource.h"

namespace velmora {

void ConnectHandlers(MainWindowShell& shell) {
  MainWindow& window = shell.window;
  MainWindowView& view = shell.view;
  auto connect = [&view, &window](int id, void (*handler)(MainWindow&)) {
    // The closure copies the function pointer but only refers to the window, so the shell must
    // outlive every call the view makes.
    view.SetHandler(id, [&window, handler] { handler(window); });
  };
  connect(IDC_RADIO_FULL_UPDATE, &OnFullUpdateChoice);
  connect(IDC_RADIO_SOURCE_SERVER, &OnSourceServer);
  connect(IDC_RADIO_SOURCE_LOCAL, &OnSourceLocal);
  connect(IDC_RADIO_MENU, &OnMenuChoice);
  connect(IDC_OPEN_PACKAGE, &OnOpenPackage);
  connect(IDC_SERVER_DOWNLOAD, &OnServerDownload);
  connect(IDC_UPLOAD, &OnUpload);
  connect(IDC_MENU_SETTINGS, &OnMenuSettings);
  connect(IDC_SERVICE_READ, &OnServiceRead);
  connect(IDC_SERVICE_ERASE, &OnServiceErase);
  // The settings dialog is handed to the port instead, so the logic can open it without depending
  // on the dialog's code.
  shell.port.SetMenuDialogRunner(&RunMenuSettingsDialog);
}

}  // namespace velmora
