/*
 * Checks EraseDataMemory against virtual devices: the bytes left in memory, the number of write
 * commands, the return code and what reaches the window port. EraseDataMemory takes only the port,
 * so model and drive come through the globals g_Device and g_nDeviceDrive, which a test must set
 * to match the attached device before the call. DyingDevice covers a connection that fails part
 * way.
 */
#include "engine/data_erase.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/recording_window_port.h"
#include "device/shared_state.h"
#include "support/test_support.h"

namespace velmora {
namespace {

constexpr std::uint8_t kWrite = 0xCA;

// Takes a number of blocks, then refuses every command (a cable pulled mid-erase).
class DyingDevice : public sim::VirtualDevice {
 public:
  DyingDevice(sim::VirtualDeviceConfig config, int blocks_left)
      : VirtualDevice(config), blocks_left_(blocks_left) {}
  bool HandleCommand(std::span<const std::uint8_t, kCdbLength> cdb, std::span<std::uint8_t> buffer,
                     DataDirection direction) override {
    // Only kWrite uses up the count. With 10, writes 1 to 10 see 10 down to 1 and pass; the 11th
    // sees 0 and is refused before it reaches the base class, as are later ones.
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
    g_Device.nModel = static_cast<std::int8_t>(model);
    g_nDeviceDrive = 3;
    // Zeros first, so that any 0xFF found later was put there by the erase.
    std::fill(device->Data().begin(), device->Data().end(), 0x00);
    return device;
  }
  RecordingWindowPort port_;
};

TEST_F(DataEraseTest, EveryBlockOfAnEightMegabyteModelBecomesFF) {
  auto device = Connect(8);
  device->Settings()[0] = 0x11;
  ASSERT_EQ(EraseDataMemory(&port_), 0);
  EXPECT_TRUE(std::all_of(device->Data().begin(), device->Data().end(),
                          [](std::uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(device->CountOf(kWrite), 8192);
  EXPECT_EQ(device->Settings()[0], 0x11) << "only the data memory is erased";
  const RecordedStatus status = port_.Status(0);
  ASSERT_EQ(status.positions.size(), 8192u);
  EXPECT_EQ(status.positions.back(), 100);
  // Equal neighbours pass: 8192 reports share far fewer bar positions.
  EXPECT_TRUE(std::is_sorted(status.positions.begin(), status.positions.end()));
  EXPECT_TRUE(status.texts.empty()) << "the display keeps its text";
}

TEST_F(DataEraseTest, SmallModelsMoveTheBarFromZero) {
  auto device = Connect(2);
  ASSERT_EQ(EraseDataMemory(&port_), 0);
  EXPECT_EQ(device->CountOf(kWrite), 2048);
  const RecordedStatus status = port_.Status(0);
  EXPECT_EQ(status.positions.front(), 0);
  EXPECT_EQ(status.positions.back(), 100);
}

TEST_F(DataEraseTest, AModelWithoutDataMemoryIsLeftAlone) {
  auto device = Connect(1);
  EXPECT_EQ(EraseDataMemory(&port_), 0);
  EXPECT_EQ(device->CommandCount(), 0);
}

TEST_F(DataEraseTest, ADeviceThatStopsTakingBlocksIsReported) {
  auto device = std::make_shared<DyingDevice>(testing::ConfigFor(8), 10);
  // Drive 0 here, not the 3 that Connect uses.
  backend_->Attach(0, device);
  g_Device.nModel = 8;
  EXPECT_EQ(EraseDataMemory(&port_), 2);
  EXPECT_EQ(device->CountOf(kWrite), 10) << "the erase ends at the first refused block";
  EXPECT_EQ(port_.Status(0).text, "Ошибка соединения!!");

  backend_->Detach(0);
  RecordingWindowPort port;
  EXPECT_EQ(EraseDataMemory(&port), 2) << "no device on the drive";
  EXPECT_EQ(port.Status(0).text, "Ошибка соединения!!");
}

}  // namespace
}  // namespace velmora
