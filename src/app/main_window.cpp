#include "app/main_window.h"

#include "res/resource.h"

namespace velmora {

void MainWindow::UpdateData(bool save_and_validate) {
  if (save_and_validate) {
    m_strFilePath = port.GetText(IDC_PACKAGE_PATH);
    m_nDataChoice =
        port.IsChecked(IDC_RADIO_MENU) ? 1 : (port.IsChecked(IDC_RADIO_FULL_UPDATE) ? 0 : -1);
    m_bVerify = port.IsChecked(IDC_CHECK_VERIFY) ? 1 : 0;
    m_nSourceChoice = port.IsChecked(IDC_RADIO_SOURCE_LOCAL)
                          ? 1
                          : (port.IsChecked(IDC_RADIO_SOURCE_SERVER) ? 0 : -1);
  } else {
    port.SetText(IDC_PACKAGE_PATH, m_strFilePath);
    port.SetChecked(IDC_RADIO_FULL_UPDATE, m_nDataChoice == 0);
    port.SetChecked(IDC_RADIO_MENU, m_nDataChoice == 1);
    port.SetChecked(IDC_CHECK_VERIFY, m_bVerify != 0);
    port.SetChecked(IDC_RADIO_SOURCE_SERVER, m_nSourceChoice == 0);
    port.SetChecked(IDC_RADIO_SOURCE_LOCAL, m_nSourceChoice == 1);
  }
}

std::shared_ptr<DeviceSession> MainWindow::Session() const {
  std::lock_guard lock(mutex_);
  return session_;
}

void MainWindow::SetSession(std::shared_ptr<DeviceSession> session) {
  std::lock_guard lock(mutex_);
  session_ = std::move(session);
}

int MainWindow::Model() const {
  std::lock_guard lock(mutex_);
  return session_ ? session_->identity.nModel : 0;
}

PackageChoice MainWindow::Package() const {
  std::lock_guard lock(mutex_);
  return package_;
}

void MainWindow::SetPackage(PackageChoice package) {
  std::lock_guard lock(mutex_);
  package_ = std::move(package);
}

MenuBlockBytes MainWindow::MenuReceiveBlock() const {
  std::lock_guard lock(mutex_);
  return menu_receive_;
}

void MainWindow::SetMenuReceiveBlock(const MenuBlockBytes& block) {
  std::lock_guard lock(mutex_);
  menu_receive_ = block;
}

MenuSendBytes MainWindow::MenuSendBlock() const {
  std::lock_guard lock(mutex_);
  return menu_send_;
}

void MainWindow::SetMenuSendBlock(const MenuSendBytes& bytes) {
  std::lock_guard lock(mutex_);
  menu_send_ = bytes;
}

}  // namespace velmora
