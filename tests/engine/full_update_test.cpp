#include <gtest/gtest.h>

#include <filesystem>

#include "device/device_identity.h"
#include "engine/update_fixture.h"
#include "res/resource.h"
#include "res/texts.h"

namespace velmora {
namespace {

using testing::Overlay;
using testing::PutFirmwareSignature;
using testing::ReadFileBytes;
using testing::Slice;

class FullUpdateTest : public testing::UpdateTest {};

TEST_F(FullUpdateTest, Model8WritesAllFourComponentsWhereTheyBelong) {
  Connect(8);
  TakeDumps();
  auto parts = NewParts(0x900, 0xA00, 0x2000);
  PutFirmwareSignature(parts.firmware, 8, 8);
  UsePackage(testing::BuildPackage(8, parts));
  RunUpdate();

  auto firmware = old_firmware_;
  Overlay(firmware, 0x3000, Slice(parts.firmware, 0, 0x3CF00));
  auto data = old_data_;
  Overlay(data, 0, parts.voice);
  Overlay(data, 0x410000, parts.database);
  Overlay(data, 0x7FE000, parts.signature, 0x00);
  EXPECT_TRUE(device_->Firmware() == firmware);
  EXPECT_TRUE(device_->Data() == data);

  for (int id : {IDC_RESULT_FW, IDC_RESULT_VOICE, IDC_RESULT_DB, IDC_RESULT_SIG}) {
    EXPECT_EQ(Field(id), txt::kUpdated) << id;
  }
  // Only the firmware has its message; the data controls end disabled.
  const auto messages = port_.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, txt::kFirmwareUpdated);
  for (int id : {IDC_OPEN_PACKAGE, IDC_UPLOAD, IDC_RADIO_FULL_UPDATE, IDC_RADIO_MENU}) {
    EXPECT_FALSE(port_.Control(id).enabled) << id;
  }
  EXPECT_FALSE(std::filesystem::exists(Staging()));
  EXPECT_EQ(window_.m_nJob.load(), JOB_SIGNATURE);
  for (const char* name :
       {"VerifyFwData.bin", "VerifyImage.bin", "VerifyDb.bin", "VerifySignature.bin"}) {
    EXPECT_TRUE(std::filesystem::exists(session_->PathOf(name))) << name;
  }
  EXPECT_EQ(ReadFileBytes(session_->PathOf("VerifyDb.bin")).size(), 0xC00u);
}

TEST_F(FullUpdateTest, Model3WritesTheDatabaseWhereThePackageFirmwareLooksForIt) {
  struct Case {
    const char* field;
    std::uint32_t address;
  } cases[] = {{"0238", 0x410000}, {"0237", 0x300000}, {"0209", 0x190000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    Connect(3);
    // The installed layout keeps its database at 0x300000; equal there with the
    // package's would mean nothing to write, so the package's differs.
    session_->identity.nDataLayout = 1;
    TakeDumps();
    const auto parts = NewParts(0x400, 0x600, 0, 0x2000);
    UsePackage(testing::BuildPackage(3, parts), c.field);
    RunUpdate();

    auto data = old_data_;
    Overlay(data, 0, parts.voice);
    Overlay(data, c.address, parts.database);
    EXPECT_TRUE(device_->Data() == data);
    EXPECT_EQ(Field(IDC_RESULT_DB), txt::kUpdated);
    auto firmware = old_firmware_;
    auto staged = parts.firmware;
    staged.resize(0x1CF00, 0xFF);
    Overlay(firmware, 0x3000, staged);
    EXPECT_TRUE(device_->Firmware() == firmware);
    backend_->Detach(0);
  }
}

TEST_F(FullUpdateTest, Model3ComparesTheDatabaseWhereItWillBeWritten) {
  Connect(3);
  session_->identity.nDataLayout = 1;  // installed database at 0x300000
  auto parts = NewParts(0x400, 0x600, 0, 0x1D000);
  // The package's firmware and voice equal the device's; its database equals
  // what lies at the installed address, where this firmware looks too.
  parts.firmware = Slice(old_firmware_, 0x3000, 0x1D000);
  parts.voice = Slice(old_data_, 0, 0x400);
  parts.database = Slice(old_data_, 0x300000, 0x600);
  TakeDumps();
  UsePackage(testing::BuildPackage(3, parts), "0237");
  RunUpdate();
  EXPECT_EQ(Field(IDC_RESULT_FW), txt::kSame);
  EXPECT_EQ(Field(IDC_RESULT_VOICE), txt::kSame);
  EXPECT_EQ(Field(IDC_RESULT_DB), txt::kSame);
  EXPECT_EQ(device_->CountOf(0xCA), 0);
}

TEST_F(FullUpdateTest, Model3DatabaseMovedByTheNewFirmwareIsWrittenThere) {
  // Firmware 02.38 looks for its database at 0x410000; the device's lies at
  // 0x300000. Equal bytes there prove nothing: it is written and read back.
  Connect(3);
  session_->identity.nDataLayout = 1;
  auto parts = NewParts(0x400, 0x600, 0, 0x1D000);
  parts.firmware = Slice(old_firmware_, 0x3000, 0x1D000);
  parts.voice = Slice(old_data_, 0, 0x400);
  parts.database = Slice(old_data_, 0x300000, 0x600);
  TakeDumps();
  UsePackage(testing::BuildPackage(3, parts), "0238");
  RunUpdate();
  EXPECT_EQ(Field(IDC_RESULT_FW), txt::kSame);
  EXPECT_EQ(Field(IDC_RESULT_VOICE), txt::kSame);
  EXPECT_EQ(Field(IDC_RESULT_DB), txt::kUpdated);
  EXPECT_TRUE(
      std::equal(parts.database.begin(), parts.database.end(), device_->Data().begin() + 0x410000));
  EXPECT_EQ(device_->WrittenAddresses(AREA_DATA).front(), 0x410000u);
}

TEST_F(FullUpdateTest, Model1TakesTheBareImage) {
  Connect(1);
  TakeDumps();
  const auto image = testing::Pattern(0xA000, 77);
  UsePackage(image);
  RunUpdate();
  auto firmware = old_firmware_;
  auto staged = image;
  staged.resize(0xCF00, 0xFF);
  Overlay(firmware, 0x3000, staged);
  EXPECT_TRUE(device_->Firmware() == firmware);
  EXPECT_EQ(Field(IDC_RESULT_FW), txt::kUpdated);
  EXPECT_EQ(Field(IDC_RESULT_VOICE), txt::kFourteenSpaces);
  EXPECT_EQ(Field(IDC_RESULT_DB), txt::kFourteenSpaces);
  EXPECT_EQ(device_->CountOf(0xCA), 0xD000 / 0x400);
}

TEST_F(FullUpdateTest, Model20WritesFrom0x08006000AndLeavesTheFilesTailUnwritten) {
  Connect(20);
  TakeDumps();
  auto parts = NewParts(0x400, 0x400, 0);
  UsePackage(testing::BuildPackage(20, parts));
  RunUpdate();
  auto firmware = old_firmware_;
  // The file (0x3CF00 bytes) is written from its start at 0x08006000 in
  // whole blocks until 0x39F00 bytes are done.
  Overlay(firmware, 0x6000, Slice(parts.firmware, 0, 0x3A000));
  EXPECT_TRUE(device_->Firmware() == firmware);
  EXPECT_EQ(device_->WrittenAddresses(AREA_FIRMWARE).front(), 0x08006000u);
  EXPECT_EQ(device_->WrittenAddresses(AREA_FIRMWARE).back(), 0x0803FC00u);
  EXPECT_EQ(Field(IDC_RESULT_FW), txt::kUpdated);
  EXPECT_EQ(Field(IDC_RESULT_SIG), txt::kSame);
}

TEST_F(FullUpdateTest, Model9TakesTheSecondFirmwareSlot) {
  Connect(9);
  TakeDumps();
  auto parts = NewParts(0x400, 0x400, 0);
  auto package = testing::BuildPackage(9, parts);
  const auto other_slot = testing::Pattern(0x3D000, 999);
  std::copy(other_slot.begin(), other_slot.end(), package.begin() + 0x10);
  UsePackage(package);
  RunUpdate();
  auto firmware = old_firmware_;
  Overlay(firmware, 0x3000, Slice(parts.firmware, 0, 0x3CF00));
  EXPECT_TRUE(device_->Firmware() == firmware);
  EXPECT_EQ(Field(IDC_RESULT_SIG), txt::kSame);
  EXPECT_EQ(device_->CountOf(0xCA) - 0x3D000 / 0x400, 2);  // voice and database, one block each
}

TEST_F(FullUpdateTest, EverythingEqualWritesNothingAndSaysSame) {
  Connect(8);
  TakeDumps();
  testing::PackageParts parts;
  parts.firmware = Slice(old_firmware_, 0x3000, 0x3D000);
  parts.voice = Slice(old_data_, 0, 0x800);
  parts.database = Slice(old_data_, 0x410000, 0x800);
  parts.signature = Slice(old_data_, 0x7FE000, 0x2000);
  UsePackage(testing::BuildPackage(8, parts));
  const bool upload_enabled = port_.Control(IDC_UPLOAD).enabled;
  RunUpdate();
  EXPECT_EQ(device_->CountOf(0xCA), 0);
  // One read only: the settings block the backup before the first write
  // takes (the dumps are in hand); nothing is read back.
  EXPECT_EQ(device_->CountOf(0xC8), 1);
  for (int id : {IDC_RESULT_FW, IDC_RESULT_VOICE, IDC_RESULT_DB, IDC_RESULT_SIG}) {
    EXPECT_EQ(Field(id), txt::kSame) << id;
  }
  EXPECT_TRUE(port_.Messages().empty());
  EXPECT_FALSE(std::filesystem::exists(Staging()));
  EXPECT_EQ(port_.Status(0).position, 0);
  EXPECT_EQ(port_.Control(IDC_UPLOAD).enabled, upload_enabled);
}

TEST_F(FullUpdateTest, ChangedVoiceLeavesAnEqualDatabaseAlone) {
  Connect(8);
  TakeDumps();
  testing::PackageParts parts;
  parts.firmware = Slice(old_firmware_, 0x3000, 0x3D000);
  parts.voice = testing::Pattern(0x800, 5);
  parts.database = Slice(old_data_, 0x410000, 0x800);
  UsePackage(testing::BuildPackage(8, parts));
  RunUpdate();
  EXPECT_EQ(Field(IDC_RESULT_FW), txt::kSame);
  EXPECT_EQ(Field(IDC_RESULT_VOICE), txt::kUpdated);
  // Every comparison is against the device's bytes: the voice written
  // before it changes nothing of the database's.
  EXPECT_EQ(Field(IDC_RESULT_DB), txt::kSame);
  EXPECT_EQ(device_->WritesTo(AREA_DATA, 0x410000), 0);
  auto data = old_data_;
  Overlay(data, 0, parts.voice);
  EXPECT_TRUE(device_->Data() == data);
  // Neither the firmware nor the database was written: no success message of theirs.
  EXPECT_TRUE(port_.Messages().empty());
  // The dump shows the device as it now is: the voice that was written.
  const auto dump = ReadFileBytes(session_->PathOf("TempImageData.bin"));
  ASSERT_EQ(dump.size(), data.size());
  EXPECT_TRUE(std::equal(dump.begin(), dump.begin() + 0x800, data.begin()));
}

}  // namespace
}  // namespace velmora
