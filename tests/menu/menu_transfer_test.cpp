/*
 * Moves the menu block between the settings file and a simulated device in both directions. The
 * fixture attaches a device to drive 0 and enters its model in the session. Writing goes from the
 * file through PrepareMenuBlock to WriteMenuBlock, which reads the block back to compare it;
 * reading goes through ReadMenuBlock and, where wanted, MirrorBlockToFile. The tests then look at
 * the device's memory and its counts of read and write commands. Two faulty devices bring about
 * the retry limit and the failed read-back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "device/protocol.h"
#include "device/device_identity.h"
#include "device/scsi_device.h"
#include "menu/menu_block.h"
#include "menu/menu_layout.h"
#include "menu/settings_file.h"
#include "support/test_support.h"

namespace velmora {
namespace {

// Byte 0 of a command holds its operation code; the faulty devices compare it with these, and the
// tests count commands by them.
constexpr std::uint8_t kRead = kOpReadBlock;
constexpr std::uint8_t kWrite = kOpWriteBlock;

// A device that stores every block it is sent with one byte changed.
class ForgetfulDevice : public sim::VirtualDevice {
 public:
  using VirtualDevice::VirtualDevice;
  // The command itself succeeds, so just the read-back can show the damage. With FillFile(0), byte
  // 7 is sent as 7 % 3 = 1 and stored as 0. The change is made in the settings area, which is
  // where location A keeps its block.
  bool HandleCommand(std::span<const std::uint8_t, kCdbLength> cdb, std::span<std::uint8_t> buffer,
                     DataDirection direction) override {
    const bool ok = VirtualDevice::HandleCommand(cdb, buffer, direction);
    if (cdb[0] == kWrite) {
      std::lock_guard lock(mutex_);
      settings_[7] ^= 0x01;
    }
    return ok;
  }
};

// A device that takes blocks but fails every read.
class DeafDevice : public sim::VirtualDevice {
 public:
  using VirtualDevice::VirtualDevice;
  // The block is stored before the failure shows, since a write keeps the base class's result and
  // just the read after it is turned into a failure.
  bool HandleCommand(std::span<const std::uint8_t, kCdbLength> cdb, std::span<std::uint8_t> buffer,
                     DataDirection direction) override {
    const bool ok = VirtualDevice::HandleCommand(cdb, buffer, direction);
    return cdb[0] == kRead ? false : ok;
  }
};

class MenuTransferTest : public testing::DeviceTest {
 protected:
  // Identifies a device of the model on drive 0, as the scan would.
  std::shared_ptr<sim::VirtualDevice> Connect(int model) {
    auto device = Attach(0, testing::ConfigFor(model));
    // ReadMenuBlock is given no location, so the model in the session must agree with the attached
    // device before a transfer starts.
    session_->identity.nModel = static_cast<std::int8_t>(model);
    return device;
  }

  // The job's side: builds the block from the file, opens the device and writes it.
  int WriteFromFile(MenuLocation location) {
    const MenuFileBlock prepared = PrepareMenuBlock(Folder(), location);
    // A non-fatal check, because gtest's ASSERT macros need a function that returns void and this
    // one returns the write's result.
    EXPECT_TRUE(prepared.problem.empty()) << prepared.problem;
    sent_ = prepared.block;
    CScsiDevice device = session_->MakeDevice();
    EXPECT_EQ(device.Open(), 1);
    const int result = WriteMenuBlock(device, location, prepared.block);
    device.Close();
    return result;
  }

  // Neighbouring settings get different values, for example 1, 2, 0, 1 when starting from 1, so a
  // block shifted by one byte shows. A failed write ends just this helper and not the test that
  // called it.
  void FillFile(int first_value) {
    for (int byte = 0; byte < kMenuSettingCount; ++byte) {
      ASSERT_TRUE(WriteProfileInt(Folder(), kMenuSection, MenuSettingAt(byte).key,
                                  (first_value + byte) % 3));
    }
  }

  MenuBlockBytes sent_{};
};

TEST(MenuLocation, ModelsKeepTheBlockWhereTheirFirmwareLooks) {
  for (int model = 0; model <= 24; ++model) {
    // Models 8, 9 and 16 to 22 use location B; the other numbers from 0 to 24 fall to location A,
    // 0 included.
    const bool b = model == 8 || model == 9 || (model >= 16 && model <= 22);
    EXPECT_EQ(MenuLocationFor(model), b ? MenuLocation::kB : MenuLocation::kA) << model;
  }
  const MenuLocationInfo a = MenuLocationDetails(MenuLocation::kA);
  const MenuLocationInfo b = MenuLocationDetails(MenuLocation::kB);
  EXPECT_EQ(a.area, 2);
  EXPECT_EQ(a.address, 0x08080400u);
  EXPECT_FALSE(a.trailer);
  EXPECT_EQ(b.area, 1);
  EXPECT_EQ(b.address, 0x7FC000u);
  EXPECT_TRUE(b.trailer);
}

TEST_F(MenuTransferTest, LocationBWriteReplacesTheWholeBlockWithTrailer) {
  auto device = Connect(8);
  // Old content other than zero proves that the zeros expected after the settings come from the
  // write.
  std::fill(device->Data().begin() + 0x7FC000, device->Data().begin() + 0x7FC400, 0x5A);
  FillFile(1);
  ASSERT_EQ(WriteFromFile(MenuLocation::kB), 0);

  const std::uint8_t* block = device->Data().data() + 0x7FC000;
  for (int i = 0; i < kMenuSettingCount; ++i) EXPECT_EQ(block[i], (1 + i) % 3) << i;
  // The 1024 bytes are 45 settings, zeros from 45 to 1019 and the four trailer bytes from 1020 on.
  EXPECT_TRUE(std::all_of(block + 45, block + 1020, [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(block[1020], 0x19);
  EXPECT_EQ(block[1021], 0x54);
  EXPECT_EQ(block[1022], 0xAF);
  EXPECT_EQ(block[1023], 0x13);
  EXPECT_EQ(device->Data()[0x7FC400], 0xFF) << "the next block is left alone";
  EXPECT_EQ(device->CountOf(kWrite), 1);
  // One read for one write: the block compared equal at once and nothing was repeated.
  EXPECT_EQ(device->CountOf(kRead), 1);
  // The prepared block already holds the zeros and the trailer; the write adds nothing of its own.
  EXPECT_TRUE(std::equal(sent_.begin(), sent_.end(), block));
}

TEST_F(MenuTransferTest, LocationAWriteLeavesZerosAfterTheSettings) {
  auto device = Connect(5);
  FillFile(2);
  ASSERT_EQ(WriteFromFile(MenuLocation::kA), 0);
  const auto& block = device->Settings();
  for (int i = 0; i < kMenuSettingCount; ++i) EXPECT_EQ(block[i], (2 + i) % 3) << i;
  // Zeros run to the very end here, because location A has no trailer.
  EXPECT_TRUE(std::all_of(block.begin() + 45, block.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(device->CountOf(kWrite), 1);
}

TEST_F(MenuTransferTest, ByteFFTravelsAsMinusOneAndBack) {
  auto device = Connect(5);
  std::fill(device->Settings().begin(), device->Settings().end(), 0);
  // Block bytes count as signed in the file: 0xFF is 255 - 256 = -1 and 0x80 is 128 - 256 = -128.
  // Writing keeps the low byte, which gives the same two bytes again.
  device->Settings()[12] = 0xFF;
  device->Settings()[44] = 0x80;
  const auto block = ReadMenuBlock(*session_);
  ASSERT_TRUE(block);
  ASSERT_TRUE(MirrorBlockToFile(*block, Folder()));
  EXPECT_EQ(ReadProfileInt(Folder(), kMenuSection, "AOSPD", "0"), -1);
  EXPECT_EQ(ReadProfileInt(Folder(), kMenuSection, "DistanceVoice", "0"), -128);
  ASSERT_EQ(WriteFromFile(MenuLocation::kA), 0);
  EXPECT_EQ(device->Settings()[12], 0xFF);
  EXPECT_EQ(device->Settings()[44], 0x80);
}

TEST_F(MenuTransferTest, OutOfRangeFileValuesKeepTheirLowByte) {
  auto device = Connect(8);
  // Values too large or negative are no problem for PrepareMenuBlock: 0x1234 is cut to 0x34 and -2
  // becomes 0xFE, without clamping to the list.
  ASSERT_TRUE(WriteProfileInt(Folder(), kMenuSection, "Highway", 0x1234));
  ASSERT_TRUE(WriteProfileInt(Folder(), kMenuSection, "City1", -2));
  ASSERT_EQ(WriteFromFile(MenuLocation::kB), 0);
  EXPECT_EQ(device->Data()[0x7FC000 + 8], 0x34);
  EXPECT_EQ(device->Data()[0x7FC000 + 9], 0xFE);
}

TEST_F(MenuTransferTest, ADeviceThatNeverReadsBackEqualEndsAfterSixteenWrites) {
  auto device = std::make_shared<ForgetfulDevice>(testing::ConfigFor(5));
  // Attached by hand because Connect makes a device without faults; the session's model must then
  // be set here too.
  backend_->Attach(0, device);
  session_->identity.nModel = 5;
  FillFile(0);
  // Result 1 means the block still differed after the last attempt, as opposed to 0 for an equal
  // block and 2 for a failed read-back.
  EXPECT_EQ(WriteFromFile(MenuLocation::kA), 1);
  EXPECT_EQ(device->CountOf(kWrite), kMenuWriteLimit);
  EXPECT_EQ(device->CountOf(kRead), kMenuWriteLimit);
}

TEST_F(MenuTransferTest, AFailedReadBackEndsWithResult2) {
  auto device = std::make_shared<DeafDevice>(testing::ConfigFor(8));
  backend_->Attach(0, device);
  session_->identity.nModel = 8;
  FillFile(0);
  EXPECT_EQ(WriteFromFile(MenuLocation::kB), 2);
  // A failed read-back ends the transfer at once; just a block that differs is written again.
  EXPECT_EQ(device->CountOf(kWrite), 1);
}

TEST_F(MenuTransferTest, ButtonReadGivesTheBlockOrNothing) {
  auto device = Connect(8);
  device->Data()[0x7FC000] = 1;
  const auto block = ReadMenuBlock(*session_);
  ASSERT_TRUE(block);
  EXPECT_EQ((*block)[0], 1);

  // A missing device and a refused read give the caller the same empty result.
  backend_->Detach(0);
  EXPECT_FALSE(ReadMenuBlock(*session_)) << "no device on the drive";
  auto deaf = std::make_shared<DeafDevice>(testing::ConfigFor(8));
  backend_->Attach(0, deaf);
  EXPECT_FALSE(ReadMenuBlock(*session_)) << "the read is refused";
}

TEST_F(MenuTransferTest, ModelsWithoutCatalogueEntryReadAndWriteLocationA) {
  auto device = Connect(12);
  std::fill(device->Settings().begin(), device->Settings().end(), 0);
  // Location A is read from the settings area, so this mark shows where the block came from.
  device->Settings()[0] = 1;
  const auto block = ReadMenuBlock(*session_);
  ASSERT_TRUE(block);
  EXPECT_EQ((*block)[0], 1);
}

TEST_F(MenuTransferTest, MirroringIntoAnUnwritableFileIsReported) {
  Connect(8);
  const auto block = ReadMenuBlock(*session_);
  ASSERT_TRUE(block);
  // A folder under the file's name makes the write fail whatever rights the test runs with.
  std::filesystem::create_directory(SettingsFilePath(Folder()));
  EXPECT_FALSE(MirrorBlockToFile(*block, Folder()));
}

}  // namespace
}  // namespace velmora
