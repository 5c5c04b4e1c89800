/*
 * Drives RunBlockLoop against a simulated model 8 device that can be told to spoil writes or fail
 * reads at chosen addresses. Each test fills a BlockLoopPlan, feeds a generated byte pattern
 * through a stream and then compares three things: the returned result, the bytes the device holds
 * and the commands it logged. Together the tests fix when a block is written again, when the loop
 * ends early and how it is stopped. Blocks are 1024 bytes, so addresses advance by 0x400.
 */
#include "device/protocol.h"
#include "engine/block_loop.h"

#include <gtest/gtest.h>

#include <sstream>

#include "device/scsi_device.h"
#include "engine/engine_fixture.h"
#include "res/engine_texts.h"
#include "res/texts.h"
#include "support/recording_observer.h"

namespace velmora {
namespace {

using testing::FaultyDevice;
using testing::Pattern;

class BlockLoopTest : public testing::DeviceTest {
 protected:
  void SetUp() override {
    // The base SetUp runs first because backend_ comes from it and is used right below.
    DeviceTest::SetUp();
    sim::VirtualDeviceConfig config;
    config.model = 8;
    device_ = std::make_shared<FaultyDevice>(config);
    backend_->Attach(0, device_);
    scsi_ = std::make_unique<CScsiDevice>(backend_, 0);
    ASSERT_EQ(scsi_->Open(), 1);
  }
  void TearDown() override {
    // The device is closed while the backend it was opened on is still there, hence before the
    // base TearDown.
    scsi_->Close();
    DeviceTest::TearDown();
  }

  // The stream and plan.length are independent inputs; the tests here keep them equal.
  BlockLoopResult Run(const std::vector<std::uint8_t>& bytes, BlockLoopPlan plan) {
    std::istringstream file(std::string(bytes.begin(), bytes.end()));
    return RunBlockLoop(*scsi_, file, plan, observer_, cancel_);
  }

  // The whole percents the progress events stand for.
  std::vector<int> Positions() const {
    std::vector<int> positions;
    for (const auto& e : observer_.Events()) {
      if (e.kind == testing::RecordedEvent::kProgress) {
        positions.push_back(ProgressPercent(e.done, e.total));
      }
    }
    return positions;
  }

  BlockLoopPlan FirmwarePlan(std::uint32_t length) {
    BlockLoopPlan plan;
    plan.area = AREA_FIRMWARE;
    plan.start = 0x08003000;
    plan.length = length;
    // With this flag a first block that reads back different ends the loop instead of being
    // written again. The data plans below leave it unset.
    plan.first_block_rule = true;
    return plan;
  }

  // Shared with the backend, so a test can arrange faults beforehand and inspect memory and log
  // afterwards.
  std::shared_ptr<FaultyDevice> device_;
  std::unique_ptr<CScsiDevice> scsi_;
  testing::RecordingObserver observer_;
  CancelToken cancel_;
};

TEST_F(BlockLoopTest, ShortLastBlockIsPaddedAndProgressReaches100) {
  // 0x3CF00 bytes are 243.75 blocks, so 244 are written and the last holds 768 file bytes and 256
  // of 0xFF. It starts at 0x08003000 + 243 * 0x400 = 0x0803FC00. In the device's firmware memory,
  // which begins at 0x08000000, the file covers 0x3000 up to 0x3FF00.
  const auto file = Pattern(0x3CF00, 1);
  const auto result = Run(file, FirmwarePlan(0x3CF00));
  EXPECT_EQ(result.end, BlockLoopEnd::kFinished);
  EXPECT_EQ(result.blocks, 244);
  const auto& fw = device_->Firmware();
  EXPECT_TRUE(std::equal(file.begin(), file.end(), fw.begin() + 0x3000));
  EXPECT_TRUE(std::all_of(fw.begin() + 0x3FF00, fw.end(), [](auto b) { return b == 0xFF; }));
  EXPECT_TRUE(std::all_of(fw.begin(), fw.begin() + 0x3000, [](auto b) { return b == 0xFF; }));
  const auto addresses = device_->WrittenAddresses(AREA_FIRMWARE);
  EXPECT_EQ(addresses.front(), 0x08003000u);
  EXPECT_EQ(addresses.back(), 0x0803FC00u);
  EXPECT_EQ(Positions().back(), 100);
  EXPECT_EQ(device_->CountOf(kOpWriteBlock), 244);
  EXPECT_EQ(device_->CountOf(kOpReadBlock), 244);
}

TEST_F(BlockLoopTest, WholeBlocksEndWithoutAnExtraBlock) {
  const auto result = Run(Pattern(0x2000, 2), FirmwarePlan(0x2000));
  EXPECT_EQ(result.blocks, 8);
  EXPECT_EQ(device_->CountOf(kOpWriteBlock), 8);
  // One block of eight is 12.5 percent, and the fraction is cut off: 12, 25, 37 and so on up to
  // 100.
  EXPECT_EQ(Positions(), (std::vector<int>{12, 25, 37, 50, 62, 75, 87, 100}));
}

TEST_F(BlockLoopTest, RewritesABlockUntilItReadsBackEqual) {
  // Two spoiled writes and a good third make three writes to this block. The following block is
  // written once, so the retries do not carry over.
  device_->BadWrite(AREA_FIRMWARE, 0x08003400, 2);
  const auto file = Pattern(0x1000, 3);
  const auto result = Run(file, FirmwarePlan(0x1000));
  EXPECT_EQ(result.end, BlockLoopEnd::kFinished);
  EXPECT_EQ(device_->WritesTo(AREA_FIRMWARE, 0x08003400), 3);
  EXPECT_EQ(device_->WritesTo(AREA_FIRMWARE, 0x08003800), 1);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), device_->Firmware().begin() + 0x3000));
  EXPECT_TRUE(observer_.Notices(NoticeKind::kErrorMessage).empty());
}

TEST_F(BlockLoopTest, ABlockThatNeverReadsBackEqualIsWrittenABoundedNumberOfTimes) {
  // A thousand spoiled writes outlast the retry limit, so kMaxWritesPerBlock is what ends the
  // loop. The block at 0x800 stays unwritten: giving up on one block gives up on the rest.
  device_->BadWrite(AREA_DATA, 0x400, 1000);
  BlockLoopPlan plan;
  plan.area = AREA_DATA;
  plan.length = 0x1000;
  const auto result = Run(Pattern(0x1000, 4), plan);
  EXPECT_EQ(result.end, BlockLoopEnd::kGaveUp);
  EXPECT_EQ(device_->WritesTo(AREA_DATA, 0x400), kMaxWritesPerBlock);
  EXPECT_EQ(device_->WritesTo(AREA_DATA, 0x800), 0);
}

TEST_F(BlockLoopTest, FirstBlockRefusedAbandonsAfterOneMessage) {
  // A single spoiled write would be cured by a retry, but under first_block_rule it ends the loop
  // after one write. The user gets one error message and one status text.
  device_->BadWrite(AREA_FIRMWARE, 0x08003000, 1);
  const auto result = Run(Pattern(0x1000, 5), FirmwarePlan(0x1000));
  EXPECT_EQ(result.end, BlockLoopEnd::kAbandoned);
  EXPECT_EQ(device_->CountOf(kOpWriteBlock), 1);
  EXPECT_EQ(observer_.Notices(NoticeKind::kErrorMessage),
            (std::vector<std::string>{std::string(txt::kCannotUpdate)}));
  EXPECT_EQ(observer_.Notices(NoticeKind::kStatus),
            (std::vector<std::string>{std::string(txt::kReconnectUsb)}));
}

TEST_F(BlockLoopTest, FirstDataBlockThatReadsBackDifferentIsSimplyWrittenAgain) {
  // The same single fault as in the test above, now without first_block_rule: the second write
  // succeeds and no message appears.
  device_->BadWrite(AREA_DATA, 0x410000, 1);
  BlockLoopPlan plan;
  plan.area = AREA_DATA;
  plan.start = 0x410000;
  plan.length = 0x800;
  EXPECT_EQ(Run(Pattern(0x800, 6), plan).end, BlockLoopEnd::kFinished);
  EXPECT_EQ(device_->WritesTo(AREA_DATA, 0x410000), 2);
  EXPECT_TRUE(observer_.Notices(NoticeKind::kErrorMessage).empty());
}

TEST_F(BlockLoopTest, FailedReadEndsTheLoopAfterThatBlock) {
  // 0x800 is the third block after 0 and 0x400. It still counts as done, which gives 3, and the
  // remaining five of the eight are not sent.
  device_->FailRead(AREA_DATA, 0x800);
  BlockLoopPlan plan;
  plan.area = AREA_DATA;
  plan.length = 0x2000;
  const auto result = Run(Pattern(0x2000, 7), plan);
  EXPECT_FALSE(result.last_read_ok);
  EXPECT_EQ(result.blocks, 3);
  EXPECT_EQ(device_->CountOf(kOpWriteBlock), 3);
}

// All eight blocks are written, and one that could not be read back makes the
// loop's verdict a failed read: the device may hold something else there.
TEST_F(BlockLoopTest, SignatureLoopWritesAllEightBlocksAndRemembersAFailedRead) {
  device_->FailRead(AREA_DATA, 0x7FE800);
  BlockLoopPlan plan;
  plan.area = AREA_DATA;
  plan.start = 0x7FE000;
  plan.length = 0x2000;
  plan.fill = 0x00;
  // A fixed block count makes the loop carry on past a failed read, where the previous test's plan
  // stops. The failure is at the third block, yet last_read_ok is still false after five good
  // ones.
  plan.fixed_blocks = 8;
  const auto file = Pattern(0x2000, 8);
  const auto result = Run(file, plan);
  EXPECT_EQ(result.blocks, 8);
  EXPECT_FALSE(result.last_read_ok);
  // Eight writes for eight blocks: a block that could not be read back is not written again.
  EXPECT_EQ(result.writes_sent, 8);
  EXPECT_EQ(device_->CountOf(kOpWriteBlock), 8);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), device_->Data().begin() + 0x7FE000));
}

// A stop asked for during a block takes effect before the next one: the
// device is left with whole blocks, and nothing more is sent.
TEST_F(BlockLoopTest, StopEndsTheLoopBetweenTwoBlocks) {
  class StopAfterThree : public testing::RecordingObserver {
   public:
    explicit StopAfterThree(CancelToken& token) : token_(token) {}
    void OnProgress(std::uint64_t done, std::uint64_t total) override {
      RecordingObserver::OnProgress(done, total);
      // Cancels from inside the progress call for the third block, at 3072 bytes done. The loop
      // then has to notice the token before it sends the fourth.
      if (done == 3 * 1024) token_.Cancel();
    }

   private:
    CancelToken& token_;
  } observer(cancel_);
  BlockLoopPlan plan;
  plan.area = AREA_DATA;
  plan.start = 0x410000;
  plan.length = 0x2000;
  const auto file = Pattern(0x2000, 9);
  std::istringstream stream(std::string(file.begin(), file.end()));
  const auto result = RunBlockLoop(*scsi_, stream, plan, observer, cancel_);
  EXPECT_EQ(result.end, BlockLoopEnd::kStopped);
  EXPECT_EQ(result.blocks, 3);
  EXPECT_EQ(device_->CountOf(kOpWriteBlock), 3);
  // 0xC00 bytes are the three whole blocks written before the stop.
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + 0xC00, device_->Data().begin() + 0x410000));
}

}  // namespace
}  // namespace velmora
