// The main window's logic over the recording port, on the test's backend and
// work folder, for tests that press its buttons. WithWindow puts the window
// over any fixture made from DeviceTest (the update fixture of the engine's
// tests, say); WindowTest is the window over a bare DeviceTest.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "app/main_window.h"
#include "support/recording_window_port.h"
#include "support/test_support.h"

namespace velmora::testing {

template <class Base>
class WithWindow : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    window_.backend = this->backend_;
    window_.work_folder = this->Folder();
  }
  void TearDown() override {
    WaitForWorker();
    window_.SetSession(nullptr);
    Base::TearDown();
  }

  // Makes the session on drive 0 the window's identified device of the model.
  void Identify(int model, std::array<std::uint8_t, 4> fw = {0xFF, 0xFF, 0xFF, 0xFF}) {
    this->session_->identity.nModel = static_cast<std::int8_t>(model);
    this->session_->identity.abFwVersion = fw;
    window_.SetSession(this->session_);
    window_.m_bDeviceFound = 1;
  }

  // Until the worker's job has ended (at most 200 s: a loaded machine under the
  // sanitizers runs a whole-memory job slowly).
  void WaitForWorker() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(200);
    while (window_.m_bWorkerRunning && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(window_.m_bWorkerRunning) << "the job did not end";
  }

  RecordingWindowPort port_;
  MainWindow window_{port_};
};

class WindowTest : public WithWindow<DeviceTest> {};

}  // namespace velmora::testing
