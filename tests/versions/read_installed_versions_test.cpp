/*
 * Runs the whole reading of installed versions against a simulated drive: the scan finds it, a
 * session takes over its identity, and ReadInstalledVersions dumps the memories and identifies
 * their content. Found has to come before the reading, since it attaches the device and creates
 * the session. The prepared images carry firmware versions that differ from the identify answer,
 * so a test can tell which source was shown. A layer around the device can make chosen blocks fail
 * or unplug it partway.
 */
#include "versions/read_installed_versions.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "device/protocol.h"
#include "device/device_identity.h"
#include "device/drive_scan.h"
#include "device/model_catalogue.h"
#include "res/texts.h"
#include "support/recording_observer.h"
#include "support/test_support.h"
#include "versions/device_content.h"
#include "versions/faulty_target.h"
#include "versions/known_images.h"

namespace velmora {
namespace {

using Version = std::array<std::uint8_t, 4>;

class ReadInstalledVersionsTest : public testing::DeviceTest {
 protected:
  // A device on drive 1, found by the scan as the window finds it.
  std::shared_ptr<testing::FaultyTarget> Found(const std::shared_ptr<sim::VirtualDevice>& device) {
    auto faulty = std::make_shared<testing::FaultyTarget>(device);
    backend_->Attach(1, faulty);
    const auto found = DriveScanner(backend_, nullptr).ScanDrivesOnce();
    // EXPECT_TRUE is used because ASSERT_TRUE needs a function that returns void. The test goes on
    // after a failure, so the identity is copied only if something was found.
    EXPECT_TRUE(found && found->drive == 1);
    session_ = MakeSession(1);
    if (found) session_->identity = found->identity;
    ApplyOldHardwareRule(session_->identity);
    // Returned so that a test can add faults once the scan has succeeded.
    return faulty;
  }

  // The versions are planted after the random fill, which would otherwise overwrite them.
  // Installed are firmware v03.01, voice v01.04, database v1.0 220115 and signature block v00.06.
  static std::shared_ptr<sim::VirtualDevice> Model8() {
    sim::VirtualDeviceConfig config;
    config.model = 8;
    config.fw_version = {0, 1, 0, 0};  // the identify answer, older than what is installed
    auto device = std::make_shared<sim::VirtualDevice>(config);
    testing::FillRandom(device->Firmware(), 81);
    testing::FillRandom(device->Data(), 82);
    testing::WriteSignature(device->Firmware(), 0x3FEF0, 8, {0, 3, 0, 1});
    const Version voice{0, 1, 0, 4};
    std::copy(voice.begin(), voice.end(), device->Data().begin());
    testing::WriteDbHeader(device->Data(), 0x410000, "10220115");
    const Version sig{0, 0, 0, 6};
    std::copy(sig.begin(), sig.end(), device->Data().end() - 4);
    return device;
  }
};

TEST_F(ReadInstalledVersionsTest, OldTypeModel4ByTablesThroughTheTransport) {
  sim::VirtualDeviceConfig config;
  config.model = 4;
  config.model_byte = 0;  // an old-type device
  config.fw_version = {0, 2, 0, 0};
  auto device = std::make_shared<sim::VirtualDevice>(config);
  testing::FillRandom(device->Firmware(), 41);
  testing::FillRandom(device->Data(), 42);
  ASSERT_TRUE(testing::MakeOnlyRowMatch(device->Firmware(), 0x3000, KnownFirmwareTable(4), 5));
  ASSERT_TRUE(testing::MakeOnlyRowMatch(device->Data(), 0, KnownVoiceTable(), 10));
  // This place belongs to the v02.10 found in the table. The answer's v02.00 would lead to
  // 0x190000, so the database version appears only if the firmware is identified first.
  testing::WriteDbHeader(device->Data(), 0x300000, "10230301");
  Found(device);

  testing::RecordingObserver observer;
  ReadInstalledVersions(*session_, observer);
  EXPECT_EQ(session_->identity.bOldHardware, 1);
  EXPECT_EQ(FormatVersion(session_->identity.abFwVersion), "v02.10");
  EXPECT_EQ(session_->identity.nDataLayout, 0);
  EXPECT_EQ(FormatVersion(session_->identity.abVoiceVersion), "v00.30");
  EXPECT_EQ(FormatDbVersion(session_->identity.acDbVersion), "v1.0 230301");
  // The session's own folder: another run on this work folder never sees them.
  EXPECT_EQ(session_->fw_dump_path, session_->PathOf("TempFwData.bin"));
  EXPECT_EQ(session_->data_dump_path, session_->PathOf("TempImageData.bin"));
  // With position 0, rfind can match nowhere but at the start, so this checks that the path begins
  // with the sessions folder.
  EXPECT_NE(session_->fw_dump_path.rfind(Folder() + "sessions", 0), std::string::npos);
  EXPECT_TRUE(IncompleteDumpRanges(*session_).empty());
  // The whole reading reports a single end, under the data memory, and its text is empty on
  // success.
  ASSERT_EQ(observer.Ends().size(), 1u);
  EXPECT_EQ(observer.Ends()[0].component, Component::kDataMemory);
  EXPECT_EQ(observer.Ends()[0].text, "");
}

TEST_F(ReadInstalledVersionsTest, WhatIsReadDependsOnTheModel) {
  // Model 1: the firmware only. Model 7: nothing at all.
  for (int model : {1, 7}) {
    SCOPED_TRACE(model);
    backend_->Detach(1);
    sim::VirtualDeviceConfig config;
    config.model = model;
    auto device = std::make_shared<sim::VirtualDevice>(config);
    Found(device);
    // Drops what the scan logged, so the count below covers ReadInstalledVersions alone.
    device->ClearLog();
    ReadInstalledVersions(*session_, NoObserver());
    EXPECT_EQ(device->CountOf(kOpReadBlock), model == 1 ? 64 : 0);
    EXPECT_EQ(session_->fw_dump_path.empty(), model == 7);
    EXPECT_TRUE(session_->data_dump_path.empty());
    EXPECT_FALSE(std::filesystem::exists(session_->PathOf("TempImageData.bin")));
    // The identify answer's versions stay.
    EXPECT_EQ(FormatVersion(session_->identity.abFwVersion), "v03.00");
  }
}

TEST_F(ReadInstalledVersionsTest, Model8FromTheFixedPlaces) {
  Found(Model8());
  ReadInstalledVersions(*session_, NoObserver());
  EXPECT_EQ(FormatVersion(session_->identity.abFwVersion), "v03.01");
  EXPECT_EQ(FormatVersion(session_->identity.abVoiceVersion), "v01.04");
  EXPECT_EQ(FormatDbVersion(session_->identity.acDbVersion), "v1.0 220115");
  EXPECT_EQ(FormatVersion(session_->identity.abSigVersion), "v00.06");
}

TEST_F(ReadInstalledVersionsTest, FailingReadsLeaveVersionsMissingAndAreReported) {
  auto faulty = Found(Model8());
  faulty->FailReads(AREA_DATA, 0x410000, -1);                     // the database header's block
  // Device reads address the firmware from FIRMWARE_BASE, while dump ranges count from 0, so this
  // block is reported below as 0x3FC00 to 0x40000.
  faulty->FailReads(AREA_FIRMWARE, FIRMWARE_BASE + 0x3FC00, -1);  // the signature's block
  ReadInstalledVersions(*session_, NoObserver());
  // Neither the answer's firmware version nor bytes of another block are shown.
  EXPECT_EQ(FormatVersion(session_->identity.abFwVersion), txt::kConnectionError);
  EXPECT_EQ(FormatDbVersion(session_->identity.acDbVersion), txt::kConnectionError);
  EXPECT_EQ(FormatVersion(session_->identity.abVoiceVersion), "v01.04");
  // These bytes lie at the end of the data memory, behind the failed block, so the reading must
  // have gone on past the failure.
  EXPECT_EQ(FormatVersion(session_->identity.abSigVersion), "v00.06");
  const auto incomplete = IncompleteDumpRanges(*session_);
  ASSERT_EQ(incomplete.size(), 2u);
  EXPECT_EQ(incomplete[0].dump, "TempFwData.bin");
  EXPECT_EQ(incomplete[0].range, (ByteRange{0x3FC00, 0x40000}));
  EXPECT_EQ(incomplete[1].dump, "TempImageData.bin");
  EXPECT_EQ(incomplete[1].range, (ByteRange{0x410000, 0x410400}));
}

TEST_F(ReadInstalledVersionsTest, DeviceUnpluggedDuringTheDataDump) {
  auto faulty = Found(Model8());
  // The 256 blocks of 1 KB are the 0x40000 bytes of firmware, and 50 data blocks end at 0xC800.
  // The voice bytes are in the first of them; the database header at 0x410000 and the last four
  // bytes are not reached.
  faulty->UnplugAfter(1 + 256 + 50);  // identify, the firmware, then 50 data blocks
  testing::RecordingObserver observer;
  ReadInstalledVersions(*session_, observer);
  EXPECT_EQ(FormatVersion(session_->identity.abFwVersion), "v03.01");
  EXPECT_EQ(FormatVersion(session_->identity.abVoiceVersion), "v01.04");
  EXPECT_EQ(FormatDbVersion(session_->identity.acDbVersion), txt::kConnectionError);
  EXPECT_EQ(FormatVersion(session_->identity.abSigVersion), txt::kConnectionError);
  const auto incomplete = IncompleteDumpRanges(*session_);
  ASSERT_EQ(incomplete.size(), 1u);
  // Everything after the cut forms one range up to the end of the 8 MB, not one entry for each
  // unread block.
  EXPECT_EQ(incomplete[0].range, (ByteRange{50 * 1024, 0x800000}));
  ASSERT_EQ(observer.Ends().size(), 1u);
  EXPECT_EQ(observer.Ends()[0].end.outcome, STEP_FAILED);
  EXPECT_EQ(observer.Ends()[0].text, txt::kConnectionError);
}

}  // namespace
}  // namespace velmora
