#include "app/main_window.h"

#include <utility>

#include "app/mode_handlers.h"
#include "packages/staging_folder.h"
#include "res/resource.h"

namespace velmora {

MainWindow::~MainWindow() { StopWindowThreads(*this); }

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

std::shared_ptr<CancelToken> MainWindow::JobCancel() const {
  std::lock_guard lock(mutex_);
  return job_cancel_;
}

void MainWindow::SetJobCancel(std::shared_ptr<CancelToken> cancel) {
  std::lock_guard lock(mutex_);
  job_cancel_ = std::move(cancel);
}

void StopWindowThreads(MainWindow& window) {
  std::jthread search;
  std::jthread worker;
  std::jthread download;
  {
    std::lock_guard lock(window.threads_mutex);
    if (window.threads_stopped) return;
    window.threads_stopped = true;
    search = std::move(window.search_thread);
    worker = std::move(window.worker_thread);
    download = std::move(window.download_thread);
  }
  // The threads are joined here, on the UI thread: none of them may wait for it.
  window.port.Close();
  // All are asked first, so that they wind down side by side. The worker's
  // stop reaches its job's token (StartWorker).
  for (std::jthread* thread : {&search, &worker, &download}) thread->request_stop();
  for (std::jthread* thread : {&search, &worker, &download}) {
    if (thread->joinable()) thread->join();
  }
  // A package the download staged that the UI thread has not taken: no job
  // will take it now.
  std::optional<ServerPackage> left;
  {
    std::lock_guard lock(window.download_mutex);
    left = std::exchange(window.download_result, std::nullopt);
    if (left) window.download_running = false;
  }
  window.download_idle.notify_all();
  if (left) RemoveStagingFolder(left->staging_folder);
}

void CloseMainWindow(MainWindow& window, bool keep_dumps) {
  window.m_bClosed = true;
  StopWindowThreads(window);
  // Every job removes the package it was given; one that never ran leaves it here.
  RemoveStagingFolder(window.Package().staging_folder);
  EndWindowFiles(window, keep_dumps);
}

}  // namespace velmora
