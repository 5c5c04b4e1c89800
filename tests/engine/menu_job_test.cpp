// The menu job as the engine runs it: the settings block written with
// read-back, and what it reports. What the window shows around it is tested
// in tests/app/menu_job_window_test.cpp.
#include "device/protocol.h"
#include "engine/menu_job.h"

#include <gtest/gtest.h>

#include <fstream>

#include "device/device_identity.h"
#include "device/result_codes.h"
#include "engine/update_fixture.h"
#include "menu/menu_block.h"
#include "menu/menu_layout.h"
#include "menu/settings_file.h"
#include "res/texts.h"

namespace velmora {
namespace {

using testing::RecordedEvent;

// Starts each test connected as model 8. Jobs report to the fixture's own events_, so what the
// tests read there comes from the menu job alone.
class MenuJobTest : public testing::UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    Connect(8);
  }

  // The block the settings file in the work folder makes for the device.
  MenuBlockBytes BlockFromFile() {
    // The identity's model number picks the block's location. A problem fails the test but does
    // not stop it, so later failures may follow from this one.
    const MenuFileBlock prepared =
        PrepareMenuBlock(Folder(), MenuLocationFor(session_->identity.nModel));
    EXPECT_TRUE(prepared.problem.empty()) << prepared.problem;
    return prepared.block;
  }

  // Each run gets a fresh token that nobody cancels, while events_ keeps adding up: two runs leave
  // both their events there.
  MenuJobResult Run(const MenuBlockBytes& block) {
    const CancelToken cancel;
    BackupPolicy policy;
    policy.keep = 20;
    return RunMenuJob(*session_, block, policy, events_, cancel);
  }

  testing::RecordingObserver events_;
};

TEST_F(MenuJobTest, RunsAgainAndAgainWritingTheBlockOnce) {
  std::vector<std::pair<const char*, int>> values;
  // Byte 0 gets 0, byte 1 gets 1, byte 2 gets 0 and so on, so a block written one byte off would
  // not match.
  for (int byte = 0; byte < kMenuSettingCount; ++byte) {
    values.emplace_back(MenuSettingAt(byte).key, byte % 2);
  }
  ASSERT_TRUE(WriteProfileInts(Folder(), kMenuSection, values));
  // Built once for both runs: the second finds its own bytes already on the device and must still
  // write them.
  const MenuBlockBytes block = BlockFromFile();
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const MenuJobResult result = Run(block);
    EXPECT_FALSE(result.backup_refused);
    EXPECT_EQ(result.written.outcome, STEP_UPDATED);
    EXPECT_EQ(result.written.code, kCodeWritten);
    EXPECT_TRUE(result.written.touched);
    // Model 8 keeps its block in data memory.
    EXPECT_EQ(device_->CountOf(kOpWriteBlock, AREA_DATA, kMenuAddressB), run);
  }
  // Two writes over all areas match the two counted at the block's address, so neither run wrote
  // anywhere else.
  EXPECT_EQ(device_->CountOf(kOpWriteBlock), 2);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), device_->Data().begin() + kMenuAddressB));
  // Each run: the menu component written, then its end.
  std::vector<std::pair<RecordedEvent::Kind, Component>> seen;
  // Progress events are left out, so the order checked does not depend on how often a job reports
  // progress.
  for (const RecordedEvent& e : events_.Events()) {
    if (e.kind != RecordedEvent::kProgress) seen.emplace_back(e.kind, e.component);
  }
  const std::pair<RecordedEvent::Kind, Component> one_run[] = {
      {RecordedEvent::kStage, Component::kMenu}, {RecordedEvent::kEnded, Component::kMenu}};
  std::vector<std::pair<RecordedEvent::Kind, Component>> expected;
  for (int run = 0; run < 2; ++run) expected.insert(expected.end(), one_run, one_run + 2);
  EXPECT_EQ(seen, expected);
}

TEST_F(MenuJobTest, MissingSingleKeysTakeTheirDefaults) {
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // BlockFromFile() reads it.
  std::ofstream(work_->path() / "Parameters.ini", std::ios::trunc)
      << "[Menu]\nLanguage=1\nHighway=20\n";
  const MenuJobResult result = Run(BlockFromFile());
  EXPECT_EQ(result.written.outcome, STEP_UPDATED);
  const std::uint8_t* block = device_->Data().data() + kMenuAddressB;
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(block[8], 20);
  EXPECT_EQ(block[9], 8) << "City1 is missing: its default";
  EXPECT_EQ(block[44], 1) << "DistanceVoice is missing: its default";
}

TEST_F(MenuJobTest, DeviceThatNeverTakesTheBlockSaysSo) {
  std::ofstream(work_->path() / "Parameters.ini", std::ios::trunc) << "[Menu]\nLanguage=1\n";
  // The fault outlasts every attempt: the job writes kMenuWriteLimit times, then gives up with a
  // failed verify.
  device_->BadWrite(AREA_DATA, kMenuAddressB, -1);
  const MenuJobResult result = Run(BlockFromFile());
  EXPECT_EQ(result.written.outcome, STEP_FAILED);
  EXPECT_EQ(result.written.code, kCodeVerifyFailed);
  EXPECT_EQ(result.written.failure, txt::kVerifyError);
  EXPECT_EQ(device_->CountOf(kOpWriteBlock), kMenuWriteLimit);
  const auto ends = events_.Ends();
  // Stops here unless there is exactly one end, since ends[0] is read next.
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].component, Component::kMenu);
  EXPECT_EQ(ends[0].end.outcome, STEP_FAILED);
  EXPECT_EQ(ends[0].text, txt::kVerifyError);
}

}  // namespace
}  // namespace velmora
