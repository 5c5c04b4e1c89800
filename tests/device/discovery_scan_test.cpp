/*
 * Tests how DriveScanner walks the drives of a virtual backend: lowest number first, one identify
 * per drive, stopping at the first that answers as the device. The command logs of the virtual
 * devices show which drives were touched, and a DriveRegistry shared with a DeviceSession tells
 * the scanner which drives to leave alone. The last test follows the reported model byte through
 * the old-hardware rule to the displayed text.
 */
#include <gtest/gtest.h>

#include "device/protocol.h"
#include "device/device_identity.h"
#include "device/drive_registry.h"
#include "device/drive_scan.h"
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
    // The configured model stays 8 whatever byte is reported, so a test that varies model_byte
    // sees the scanner's reading of the answer alone.
    sim::VirtualDeviceConfig config;
    config.model = 8;
    config.model_byte = model_byte;
    return Attach(drive, config);
  }
};

int Scan(DriveScanner& scanner) {
  const auto found = scanner.ScanDrivesOnce();
  return found ? found->drive : -1;
}

TEST_F(DiscoveryScanTest, DeviceBehindThreeOrdinaryDisks) {
  auto disks = {Disk(0), Disk(1), Disk(2)};
  auto device = Device(3);
  // A second device behind the first proves that the scan stops at its first hit: drive 4 must see
  // no command at all.
  auto later = Device(4);
  DriveRegistry registry;
  DriveScanner scanner(backend_, &registry);
  const auto found = scanner.ScanDrivesOnce();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->drive, 3);
  for (const auto& disk : disks) EXPECT_EQ(disk->CountOf(kOpIdentify), 1);
  EXPECT_EQ(device->CountOf(kOpIdentify), 1);
  EXPECT_EQ(later->CommandCount(), 0);
  // Every probe closed its handle again and claimed no slot.
  EXPECT_EQ(backend_->OpenCount(), 0);
  EXPECT_EQ(registry.FindDriveSlot(3), -1);
  EXPECT_EQ(found->identity.nModel, 8);
}

TEST_F(DiscoveryScanTest, LowestDriveWinsAndDrivesOfSessionsAreSkipped) {
  auto high = Device(9);
  auto low = Device(2);
  DriveRegistry registry;
  DriveScanner scanner(backend_, &registry);
  EXPECT_EQ(Scan(scanner), 2);
  EXPECT_EQ(high->CommandCount(), 0);

  {
    DeviceSession session(backend_, 2, Folder(), &registry);  // a session holds drive 2
    // Drops the commands logged so far, among them the identify of the first scan, so that the
    // zero below covers only the scan made while the session holds the drive.
    low->ClearLog();
    EXPECT_EQ(Scan(scanner), 9);
    EXPECT_EQ(low->CommandCount(), 0);
    EXPECT_EQ(scanner.ScanAllDrives().size(), 1u);
  }
  // The session gone, its drive is probed again.
  const auto all = scanner.ScanAllDrives();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].drive, 2);
  EXPECT_EQ(all[1].drive, 9);
}

// Without a registry the scanner still works. The single identify shows that a drive answering as
// something else is not asked again.
TEST_F(DiscoveryScanTest, NothingAnswering) {
  auto disk = Disk(0);
  DriveScanner scanner(backend_, nullptr);
  EXPECT_EQ(Scan(scanner), -1);
  EXPECT_EQ(disk->CountOf(kOpIdentify), 1);
}

TEST_F(DiscoveryScanTest, ModelCodesOutsideTheRangeAreOldType) {
  struct Case {
    int byte;
    int model;
    int old;
    std::string text;
  };
  const std::string old_text(txt::kOldHardware);
  // The codes tried from 1 to 23 are kept, while 0 and 0x18 (24) and above become model 4 with the
  // old flag set. Codes 7 and 23 are accepted but have no name, so their text is empty.
  const Case cases[] = {{0x00, 4, 1, old_text}, {0x18, 4, 1, old_text}, {0x80, 4, 1, old_text},
                        {0xFF, 4, 1, old_text}, {7, 7, 0, ""},          {23, 23, 0, ""},
                        {1, 1, 0, "ORLA"},      {4, 4, 0, "BRISAL"},    {20, 20, 0, "BRISAL_S"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.byte);
    backend_->Detach(0);
    Device(0, c.byte);
    DriveScanner scanner(backend_, nullptr);
    auto found = scanner.ScanDrivesOnce();
    ASSERT_TRUE(found);
    ASSERT_EQ(found->drive, 0);
    // Changes the identity in place, so the checks below see the result after the rule.
    ApplyOldHardwareRule(found->identity);
    EXPECT_EQ(found->identity.nModel, c.model);
    EXPECT_EQ(found->identity.bOldHardware, c.old);
    EXPECT_EQ(ModelFieldText(found->identity), c.text);
  }
}

}  // namespace
}  // namespace velmora
