#include "app/main_window.h"

#include "res/resource.h"

namespace velmora {

void MainWindow::UpdateData(bool save_and_validate) {
  if (save_and_validate) {
    m_strFilePath = port.GetText(IDC_PACKAGE_PATH);
    m_nDataChoice = port.IsChecked(IDC_RADIO_MENU) ? 1 : (port.IsChecked(IDC_RADIO_FULL_UPDATE) ? 0 : -1);
    m_bVerify = port.IsChecked(IDC_CHECK_VERIFY) ? 1 : 0;
    m_nSourceChoice =
        port.IsChecked(IDC_RADIO_SOURCE_LOCAL) ? 1 : (port.IsChecked(IDC_RADIO_SOURCE_SERVER) ? 0 : -1);
  } else {
    port.SetText(IDC_PACKAGE_PATH, m_strFilePath);
    port.SetChecked(IDC_RADIO_FULL_UPDATE, m_nDataChoice == 0);
    port.SetChecked(IDC_RADIO_MENU, m_nDataChoice == 1);
    port.SetChecked(IDC_CHECK_VERIFY, m_bVerify != 0);
    port.SetChecked(IDC_RADIO_SOURCE_SERVER, m_nSourceChoice == 0);
    port.SetChecked(IDC_RADIO_SOURCE_LOCAL, m_nSourceChoice == 1);
  }
}

}  // namespace velmora
