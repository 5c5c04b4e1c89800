#include <gtest/gtest.h>

#include "device/drive_scan.h"
#include "device/drive_slots.h"
#include "device/shared_state.h"
#include "res/texts.h"
#include "support/test_support.h"

namespace velmora {
namespace {

class DiscoveryScanTest : public testing::DeviceTest {
 protected:
  std::shared_ptr<sim::VirtualDevice> Disk(int drive) {
    sim::VirtualDeviceConfig config;
    config.signature = false;  // answers identify, but not as the device
    return Attach(drive, config);
  }
  std::shared_ptr<sim::VirtualDevice> Device(int drive, int model_byte = 8) {
    sim::VirtualDeviceConfig config;
    config.model = 8;
    config.model_byte = model_byte;
    return Attach(drive, config);
  }
};

TEST_F(DiscoveryScanTest, DeviceBehindThreeOrdinaryDisks) {
  auto disks = {Disk(0), Disk(1), Disk(2)};
  auto device = Device(3);
  auto later = Device(4);
  EXPECT_EQ(ScanDrivesOnce(), 3);
  for (const auto& disk : disks) EXPECT_EQ(disk->CountOf(0x12), 1);
  EXPECT_EQ(device->CountOf(0x12), 1);
  EXPECT_EQ(later->CommandCount(), 0);
  // Every probe closed its handle again and claimed no slot.
  EXPECT_EQ(backend_->OpenCount(), 0);
  EXPECT_EQ(FindDriveSlot(3), -1);
  EXPECT_EQ(g_Device.nModel, 8);
}

TEST_F(DiscoveryScanTest, LowestDriveWinsAndClaimedDrivesAreSkipped) {
  auto high = Device(9);
  auto low = Device(2);
  EXPECT_EQ(ScanDrivesOnce(), 2);
  EXPECT_EQ(high->CommandCount(), 0);

  ClaimDriveSlot(2);  // a worker holds drive 2
  low->ClearLog();
  EXPECT_EQ(ScanDrivesOnce(), 9);
  EXPECT_EQ(low->CommandCount(), 0);
}

TEST_F(DiscoveryScanTest, NothingAnswering) {
  auto disk = Disk(0);
  EXPECT_EQ(ScanDrivesOnce(), -1);
  EXPECT_EQ(disk->CountOf(0x12), 1);
}

TEST_F(DiscoveryScanTest, ModelCodesOutsideTheRangeAreOldType) {
  struct Case {
    int byte;
    int model;
    int old;
    std::string text;
  };
  const std::string old_text(txt::kOldHardware);
  const Case cases[] = {{0x00, 4, 1, old_text}, {0x18, 4, 1, old_text}, {0x80, 4, 1, old_text},
                        {0xFF, 4, 1, old_text}, {7, 7, 0, ""},          {23, 23, 0, ""},
                        {1, 1, 0, "ORLA"},      {4, 4, 0, "BRISAL"},    {20, 20, 0, "BRISAL_S"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.byte);
    ResetDeviceIdentity();
    backend_->Detach(0);
    Device(0, c.byte);
    ASSERT_EQ(ScanDrivesOnce(), 0);
    ApplyOldHardwareRule();
    EXPECT_EQ(g_Device.nModel, c.model);
    EXPECT_EQ(g_Device.bOldHardware, c.old);
    EXPECT_EQ(ModelFieldText(), c.text);
  }
}

}  // namespace
}  // namespace velmora
