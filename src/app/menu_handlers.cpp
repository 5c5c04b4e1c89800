#include "app/menu_handlers.h"

#include <algorithm>
#include <string>

#include "app/main_window.h"
#include "app/update_worker.h"
#include "device/device_session.h"
#include "menu/menu_block.h"
#include "menu/menu_layout.h"
#include "menu/settings_file.h"
#include "res/menu_texts.h"
#include "res/resource.h"
#include "res/texts.h"

namespace velmora {
namespace {

void ShowOnStatus(WindowPort& port, std::string_view text) {
  port.StatusSetShowText(0, true);
  port.StatusSetText(0, text);
}

void ReportFileFailure(WindowPort& port, const std::string& folder) {
  ShowOnStatus(port, txt::kMenuFileWriteFailed);
  port.ShowMessage(std::string(txt::kMenuFileWriteFailed) + "\n" + SettingsFilePath(folder),
                   txt::kErrorCaption, MessageIcon::kError);
}

// The menu job writes what the file holds; it may only start when that is
// what the user confirmed.
bool FileHoldsSendBytes(const std::string& folder, const MenuSendBytes& send) {
  const SettingsFileSnapshot file = SettingsFileSnapshot::Load(folder);
  for (int i = 0; i < kMenuByteCount; ++i) {
    const MenuSetting& s = MenuSettingAt(i);
    const auto value = static_cast<std::uint8_t>(file.ReadInt(kMenuSection, s.key, s.file_default));
    if (value != send[i]) return false;
  }
  return true;
}

// As the radio button "Меню" does it, and with that radio checked: the
// radios always show what "Загрузить в устройство" will write.
void EnterMenuMode(MainWindow& window) {
  window.m_nJob = JOB_MENU;
  window.port.Enable(IDC_UPLOAD, false);
  window.m_bMenuMode = 1;
  window.port.SetChecked(IDC_RADIO_FULL_UPDATE, false);
  window.port.SetChecked(IDC_RADIO_MENU, true);
  window.m_nDataChoice = 1;
  EnableDataControls(window);
  window.port.Enable(IDC_OPEN_PACKAGE, false);
}

}  // namespace

void OnMenuSettings(MainWindow& window) {
  WindowPort& port = window.port;
  // A job started from this button does not lock the button; a second dialog
  // while it runs could start no job of its own, and its changes would be lost.
  if (window.m_bWorkerRunning) return;
  const auto session = window.Session();
  if (!session) return;
  const std::string& folder = session->WorkFolder();
  // Without the device's block the dialog would show invented values, and one
  // change would write all of them to the device.
  const auto block = ReadMenuBlock(*session);
  if (!block) {
    ShowOnStatus(port, txt::kConnectionError);
    return;
  }
  window.SetMenuReceiveBlock(*block);
  if (!MirrorBlockToFile(*block, folder)) {
    ReportFileFailure(port, folder);
    return;
  }
  if (const auto send = port.RunMenuDialog(session->identity, folder)) {
    window.SetMenuSendBlock(*send);
    EnterMenuMode(window);
    if (!std::equal(send->begin(), send->end(), block->begin())) {
      if (!FileHoldsSendBytes(folder, *send)) {
        ReportFileFailure(port, folder);
      } else {
        window.UpdateData(true);
        StartUpdateWorker(window, 1);
      }
    }
  }
  if (!session->identity.bOldHardware) port.Enable(IDC_RADIO_MENU, true);
}

}  // namespace velmora
