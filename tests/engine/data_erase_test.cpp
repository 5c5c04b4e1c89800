/*
 * Checks EraseDataMemory, which fills a model's data memory with 0xFF one block at a time.
 * Connect() attaches a simulated device, sets the model in the session and zeroes the memory, so
 * that erased bytes can be told from untouched ones. The tests then look at the return value, the
 * write commands counted and the events recorded. The result is 0 on success, also for a model
 * with nothing to erase, and 2 when the erase fails or is stopped.
 */
#include "device/protocol.h"
#include "engine/data_erase.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "device/device_identity.h"
#include "res/engine_texts.h"
#include "res/texts.h"
#include "support/recording_observer.h"
#include "support/test_support.h"

namespace velmora {
namespace {

constexpr std::uint8_t kWrite = kOpWriteBlock;

// Takes a number of blocks, then refuses every command (a cable pulled mid-erase).
class DyingDevice : public sim::VirtualDevice {
 public:
  DyingDevice(sim::VirtualDeviceConfig config, int blocks_left)
      : VirtualDevice(config), blocks_left_(blocks_left) {}
  bool HandleCommand(std::span<const std::uint8_t, kCdbLength> cdb, std::span<std::uint8_t> buffer,
                     DataDirection direction) override {
    // The counter moves for write commands alone, because the left side is tested first; other
    // commands still pass. With 10 blocks left, ten writes go through and the eleventh is refused
    // before the base class can log it.
    if (cdb[0] == kWrite && blocks_left_-- <= 0) return false;
    return VirtualDevice::HandleCommand(cdb, buffer, direction);
  }

 private:
  int blocks_left_;
};

class DataEraseTest : public testing::DeviceTest {
 protected:
  std::shared_ptr<sim::VirtualDevice> Connect(int model) {
    auto device = Attach(3, testing::ConfigFor(model));
    session_ = MakeSession(3);
    session_->identity.nModel = static_cast<std::int8_t>(model);
    // The memory is changed directly, not through commands, so the device's command count is still
    // zero when the erase starts.
    std::fill(device->Data().begin(), device->Data().end(), 0x00);
    return device;
  }
  int Erase(testing::RecordingObserver& observer) {
    return EraseDataMemory(*session_, observer, cancel_);
  }
  static std::vector<int> Positions(const testing::RecordingObserver& observer) {
    std::vector<int> positions;
    for (const auto& e : observer.Events()) {
      if (e.kind == testing::RecordedEvent::kProgress) {
        positions.push_back(ProgressPercent(e.done, e.total));
      }
    }
    return positions;
  }
  testing::RecordingObserver observer_;
  CancelToken cancel_;
};

TEST_F(DataEraseTest, EveryBlockOfAnEightMegabyteModelBecomesFF) {
  auto device = Connect(8);
  // A marker in the settings memory, checked after the erase to show that it was not touched.
  device->Settings()[0] = 0x11;
  ASSERT_EQ(Erase(observer_), 0);
  EXPECT_TRUE(std::all_of(device->Data().begin(), device->Data().end(),
                          [](std::uint8_t b) { return b == 0xFF; }));
  // 8192 blocks of 1024 bytes are the full 8 MiB, each written once.
  EXPECT_EQ(device->CountOf(kWrite), 8192);
  EXPECT_EQ(device->Settings()[0], 0x11) << "only the data memory is erased";
  const auto positions = Positions(observer_);
  ASSERT_EQ(positions.size(), 8192u);
  EXPECT_EQ(positions.back(), 100);
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_TRUE(observer_.Notices(NoticeKind::kStatus).empty()) << "the display keeps its text";
  ASSERT_EQ(observer_.Ends().size(), 1u);
  EXPECT_EQ(observer_.Ends()[0].end.outcome, STEP_UPDATED);
}

TEST_F(DataEraseTest, SmallModelsMoveTheBarFromZero) {
  auto device = Connect(2);
  ASSERT_EQ(Erase(observer_), 0);
  EXPECT_EQ(device->CountOf(kWrite), 2048);
  const auto positions = Positions(observer_);
  // The first of 2048 blocks is about 0.05 percent, which is cut to 0.
  EXPECT_EQ(positions.front(), 0);
  EXPECT_EQ(positions.back(), 100);
}

TEST_F(DataEraseTest, AModelWithoutDataMemoryIsLeftAlone) {
  auto device = Connect(1);
  EXPECT_EQ(Erase(observer_), 0);
  // Not a single command or event, not even an end event: the model is ruled out before the device
  // is spoken to.
  EXPECT_EQ(device->CommandCount(), 0);
  EXPECT_TRUE(observer_.Events().empty());
}

TEST_F(DataEraseTest, ADeviceThatStopsTakingBlocksIsReported) {
  auto device = std::make_shared<DyingDevice>(testing::ConfigFor(8), 10);
  backend_->Attach(0, device);
  session_->identity.nModel = 8;
  EXPECT_EQ(Erase(observer_), 2);
  EXPECT_EQ(device->CountOf(kWrite), 10) << "the erase ends at the first refused block";
  ASSERT_EQ(observer_.Ends().size(), 1u);
  EXPECT_EQ(observer_.Ends()[0].end.outcome, STEP_FAILED);
  EXPECT_EQ(observer_.Ends()[0].text, "Ошибка соединения!!");

  backend_->Detach(0);
  // A fresh observer, so the single end event counted below belongs to this second run.
  testing::RecordingObserver observer;
  EXPECT_EQ(Erase(observer), 2) << "no device on the drive";
  ASSERT_EQ(observer.Ends().size(), 1u);
  EXPECT_EQ(observer.Ends()[0].text, "Ошибка соединения!!");
}

TEST_F(DataEraseTest, AStopEndsTheEraseWithWholeBlocks) {
  auto device = Connect(2);
  // Cancelled before the start, so no block is written. The return value is the 2 of a failure;
  // the end text is what tells a stop from a lost connection.
  cancel_.Cancel();
  EXPECT_EQ(Erase(observer_), 2);
  EXPECT_EQ(device->CountOf(kWrite), 0);
  ASSERT_EQ(observer_.Ends().size(), 1u);
  EXPECT_EQ(observer_.Ends()[0].text, txt::kJobStopped);
}

}  // namespace
}  // namespace velmora
