// What the window shows of the menu job its upload button starts in menu
// mode: the status display, the result fields and the data controls. The job
// itself is tested in tests/engine/menu_job_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "device/protocol.h"
#include "app/update_window_fixture.h"
#include "app/update_worker.h"
#include "device/device_identity.h"
#include "menu/menu_block.h"
#include "menu/menu_layout.h"
#include "menu/settings_file.h"
#include "res/engine_texts.h"
#include "res/resource.h"
#include "res/texts.h"

namespace velmora {
namespace {

class MenuJobWindowTest : public testing::WindowUpdateTest {
 protected:
  void SetUp() override {
    WindowUpdateTest::SetUp();
    Connect(8);
    window_.m_bMenuMode = 1;
    window_.m_nJob = JOB_MENU;
    port_.ClickRadio(IDC_RADIO_MENU);
    // The file the menu settings button leaves: every key of the block.
    std::vector<std::pair<const char*, int>> values;
    for (int byte = 0; byte < kMenuSettingCount; ++byte) {
      values.emplace_back(MenuSettingAt(byte).key, byte % 2);
    }
    ASSERT_TRUE(WriteProfileInts(Folder(), kMenuSection, values));
  }
  void TearDown() override {
    window_.m_nStartedFromDialog = 0;
    WindowUpdateTest::TearDown();
  }
};

TEST_F(MenuJobWindowTest, WorkerRunsTheMenuJobAgainAndAgain) {
  port_.SetText(IDC_RESULT_SIG, "kept");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    UpdateWorker(window_);
    // Model 8 keeps its block in data memory: the job value moves to 6 and stays a menu job.
    EXPECT_EQ(window_.m_nJob.load(), JOB_MENU_DATA);
    EXPECT_EQ(device_->CountOf(kOpWriteBlock, AREA_DATA, kMenuAddressB), run);
    EXPECT_EQ(port_.Status(0).text, txt::kUpdated);
    EXPECT_EQ(port_.Status(0).position, 100);
  }
  EXPECT_EQ(device_->CountOf(kOpWriteBlock), 2);
  EXPECT_EQ(Field(IDC_RESULT_FW), txt::kFourteenSpaces);
  EXPECT_EQ(Field(IDC_RESULT_SIG), "kept");
  EXPECT_TRUE(port_.Control(IDC_CHECK_VERIFY).enabled);
  EXPECT_FALSE(port_.Control(IDC_OPEN_PACKAGE).enabled);
  EXPECT_TRUE(port_.Control(IDC_UPLOAD).enabled);
}

TEST_F(MenuJobWindowTest, JobFromTheDialogLeavesStatusAndControlsAloneUntilItEnds) {
  window_.m_nStartedFromDialog = 1;
  port_.Enable(IDC_UPLOAD, false);
  const auto before = port_.Events().size();
  UpdateWorker(window_);
  EXPECT_EQ(device_->CountOf(kOpWriteBlock, AREA_DATA, kMenuAddressB), 1);
  const auto events = port_.Events();
  for (auto e = events.begin() + static_cast<long>(before); e != events.end(); ++e) {
    EXPECT_EQ(e->rfind("status", 0), std::string::npos) << *e;
    EXPECT_EQ(e->rfind("disable", 0), std::string::npos) << *e;
  }
  EXPECT_TRUE(port_.Status(0).positions.empty());
  // On success only EnableDataControls is applied.
  EXPECT_TRUE(port_.Control(IDC_UPLOAD).enabled);
}

// Without the user's settings in hand nothing is written: the device keeps
// its own rather than receiving defaults nobody has seen.
TEST_F(MenuJobWindowTest, WithoutAUsableSettingsFileNothingIsWritten) {
  const auto file = work_->path() / "Parameters.ini";
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string_view status;
  } cases[] = {
      {"no file", [&] { std::filesystem::remove(file); }, txt::kMenuFileMissing},
      {"a folder in its place",
       [&] {
         std::filesystem::remove(file);
         std::filesystem::create_directory(file);
       },
       txt::kMenuFileUnreadable},
      {"no [Menu] section",
       [&] {
         std::filesystem::remove_all(file);
         std::ofstream(file) << "[Other]\nLanguage=1\n";
       },
       txt::kMenuSectionMissing},
  };
  const auto block_before = device_->Data();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    UpdateWorker(window_);
    EXPECT_EQ(device_->CountOf(kOpWriteBlock), 0);
    EXPECT_EQ(port_.Status(0).text, c.status);
  }
  EXPECT_TRUE(device_->Data() == block_before);
}

TEST_F(MenuJobWindowTest, DeviceThatNeverTakesTheBlockSaysSo) {
  device_->BadWrite(AREA_DATA, kMenuAddressB, -1);
  UpdateWorker(window_);
  EXPECT_EQ(port_.Status(0).text, txt::kVerifyError);
  EXPECT_TRUE(port_.Control(IDC_OPEN_PACKAGE).enabled);
}

}  // namespace
}  // namespace velmora
