// The main window's "Настройки меню" button and the worker's menu job.
#include <algorithm>
#include <string>

#include "app/main_window.h"
#include "device/shared_state.h"
#include "menu/menu_block.h"
#include "menu/menu_layout.h"
#include "menu/settings_file.h"
#include "res/engine_texts.h"
#include "res/menu_texts.h"
#include "res/resource.h"
#include "res/texts.h"

namespace velmora {
namespace {

void ShowOnStatus(WindowPort& port, std::string_view text) {
  port.StatusSetShowText(0, true);
  port.StatusSetText(0, text);
}

void ReportFileFailure(WindowPort& port) {
  ShowOnStatus(port, txt::kMenuFileWriteFailed);
  port.ShowMessage(std::string(txt::kMenuFileWriteFailed) + "\n" + SettingsFilePath(),
                   txt::kErrorCaption, MessageIcon::kError);
}

// The menu job writes what the file holds; it may only start when that is
// what the user confirmed.
bool FileHoldsSendBytes(const MenuBlockBytes& send) {
  const SettingsFileSnapshot file = SettingsFileSnapshot::Load();
  for (int i = 0; i < kMenuByteCount; ++i) {
    const MenuSetting& s = MenuSettingAt(i);
    const auto value = static_cast<std::uint8_t>(file.ReadInt(kMenuSection, s.key, s.file_default));
    if (value != send[i]) return false;
  }
  return true;
}

// Why the file cannot give the menu job its values; empty when it can. A
// file that lacks single keys still can: those keys take their defaults.
std::string_view MenuFileProblem(const SettingsFileSnapshot& file) {
  switch (file.State()) {
    case SettingsFileState::kMissing:
      return txt::kMenuFileMissing;
    case SettingsFileState::kUnreadable:
      return txt::kMenuFileUnreadable;
    case SettingsFileState::kLoaded:
      break;
  }
  return file.HasSection(kMenuSection) ? std::string_view() : txt::kMenuSectionMissing;
}

// As the radio button "Меню" does it, and with that radio checked: the
// radios always show what "Загрузить в устройство" will write.
void EnterMenuMode(MainWindow& window) {
  g_nJob = JOB_MENU;
  window.port.Enable(IDC_UPLOAD, false);
  g_bMenuMode = 1;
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
  if (g_bWorkerRunning) return;
  // Without the device's block the dialog would show invented values, and one
  // change would write all of them to the device.
  if (!ReadMenuBlock()) {
    ShowOnStatus(port, txt::kConnectionError);
    return;
  }
  if (!MirrorReceiveBlockToFile()) {
    ReportFileFailure(port);
    return;
  }
  if (port.RunMenuDialog()) {
    EnterMenuMode(window);
    const MenuBlockBytes send = MenuSendBlock();
    const MenuBlockBytes received = MenuReceiveBlock();
    if (!std::equal(send.begin(), send.begin() + kMenuByteCount, received.begin())) {
      if (!FileHoldsSendBytes(send)) {
        ReportFileFailure(port);
      } else {
        window.UpdateData(true);
        StartUpdateWorker(window, 1);
      }
    }
  }
  if (!g_Device.bOldHardware) port.Enable(IDC_RADIO_MENU, true);
}

JobResult RunMenuJob(MainWindow& window) {
  const MenuLocation location = MenuLocationFor(g_Device.nModel);
  // The device's settings are never replaced by defaults the user has not
  // seen: without a readable file holding them, nothing is written.
  const SettingsFileSnapshot file = SettingsFileSnapshot::Load();
  if (const std::string_view problem = MenuFileProblem(file); !problem.empty()) {
    ShowOnStatus(window.port, problem);
    return JobResult::kFailure;
  }
  SetMenuSendBlock(BuildMenuBlock(file, location));
  g_nJob = location == MenuLocation::kB ? JOB_MENU_DATA : JOB_MENU;
  return RunJob(window, std::string());
}

}  // namespace velmora
