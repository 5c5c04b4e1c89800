#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "device/shared_state.h"
#include "engine/update_fixture.h"
#include "engine/update_worker.h"
#include "res/resource.h"
#include "res/texts.h"

namespace velmora {
namespace {

class RunJobTest : public testing::UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    Connect(8);
    file_ = (work_->path() / "voice.bin").string();
    testing::WriteFileBytes(file_, testing::Pattern(0x800, 1));
    g_nJob = JOB_VOICE;
  }
  void TearDown() override {
    g_nStartedFromDialog = 0;
    UpdateTest::TearDown();
  }
  std::string file_;
};

TEST_F(RunJobTest, FailureCodesBecomeTheStatusText) {
  struct Case {
    const char* what;
    std::function<void()> fault;
    std::string_view text;
  } cases[] = {
      {"device gone", [this] { backend_->Detach(0); }, txt::kConnectionError},
      {"file missing", [this] { std::filesystem::remove(file_); }, txt::kFileOpenError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.fault();
    window_.m_bVerify = 0;
    EXPECT_EQ(RunJob(window_, file_), JobResult::kFailure);
    EXPECT_EQ(port_.Status(0).text, c.text);
    EXPECT_TRUE(port_.Control(IDC_OPEN_PACKAGE).enabled);
  }
}

TEST_F(RunJobTest, UploadButtonStaysOffForAFullUpdateWithoutFile) {
  window_.m_strFilePath.clear();
  DisableDataControls(port_);
  EnableDataControls(window_);
  EXPECT_FALSE(port_.Control(IDC_UPLOAD).enabled);
  EXPECT_TRUE(port_.Control(IDC_OPEN_PACKAGE).enabled);
  EXPECT_FALSE(port_.Control(IDC_SERVER_DOWNLOAD).enabled);
  EXPECT_FALSE(port_.Control(IDC_VOICE_LIST).enabled);
  port_.ClickRadio(IDC_RADIO_MENU);
  EnableDataControls(window_);
  EXPECT_TRUE(port_.Control(IDC_UPLOAD).enabled);
}

}  // namespace
}  // namespace velmora
