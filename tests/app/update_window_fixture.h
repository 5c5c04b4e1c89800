// The window over the full update's fixture (tests/engine/update_fixture.h):
// the device identified in the window, the package accepted as "Открыть"
// accepts it, and the worker's body run on the test's thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/update_worker.h"
#include "engine/update_fixture.h"
#include "res/resource.h"
#include "support/window_fixture.h"

namespace velmora::testing {

class WindowUpdateTest : public WithWindow<UpdateTest> {
 protected:
  // The device of the model connected and identified, the full update chosen.
  void Connect(int model) {
    UpdateTest::Connect(model);
    Identify(model);
    port_.ClickRadio(IDC_RADIO_FULL_UPDATE);
  }
  std::string UsePackage(const std::vector<std::uint8_t>& bytes, const char* fw_field = "0100") {
    const std::string path = UpdateTest::UsePackage(bytes, fw_field);
    window_.SetPackage(package_);
    window_.m_bPackageReady = 1;
    port_.SetText(IDC_PACKAGE_PATH, path);
    window_.m_strFilePath = path;
    return path;
  }
  // Runs the worker's body on this thread, the read-back option as given.
  void RunWorker(bool verify = true) {
    window_.m_bVerify = verify ? 1 : 0;
    UpdateWorker(window_);
  }

  std::string Field(int id) { return port_.Control(id).text; }
  bool StatusShowed(std::string_view text) {
    for (const auto& shown : port_.Status(0).texts) {
      if (shown == text) return true;
    }
    return false;
  }
};

}  // namespace velmora::testing
