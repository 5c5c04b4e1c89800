#include "versions/read_installed_versions.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/recording_window_port.h"
#include "device/drive_scan.h"
#include "device/model_catalogue.h"
#include "device/shared_state.h"
#include "res/texts.h"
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
    EXPECT_EQ(ScanDrivesOnce(), 1);
    ApplyOldHardwareRule();
    g_nDeviceDrive = 1;
    return faulty;
  }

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
  testing::WriteDbHeader(device->Data(), 0x300000, "10230301");
  Found(device);

  RecordingWindowPort port;
  ReadInstalledVersions(&port);
  EXPECT_EQ(g_Device.bOldHardware, 1);
  EXPECT_EQ(FormatVersion(g_Device.abFwVersion), "v02.10");
  EXPECT_EQ(g_Device.nDataLayout, 0);
  EXPECT_EQ(FormatVersion(g_Device.abVoiceVersion), "v00.30");
  EXPECT_EQ(FormatDbVersion(g_Device.acDbVersion), "v1.0 230301");
  EXPECT_EQ(g_strFwDumpPath, (work_->path() / "TempFwData.bin").string());
  EXPECT_EQ(g_strDataDumpPath, (work_->path() / "TempImageData.bin").string());
  EXPECT_TRUE(IncompleteDumpRanges().empty());
  EXPECT_EQ(port.Status(0).texts.back(), txt::kReady);
}

TEST_F(ReadInstalledVersionsTest, WhatIsReadDependsOnTheModel) {
  // Model 1: the firmware only. Model 7: nothing at all.
  for (int model : {1, 7}) {
    SCOPED_TRACE(model);
    ResetSharedState();
    backend_->Detach(1);
    sim::VirtualDeviceConfig config;
    config.model = model;
    auto device = std::make_shared<sim::VirtualDevice>(config);
    Found(device);
    device->ClearLog();
    ReadInstalledVersions(nullptr);
    EXPECT_EQ(device->CountOf(0xC8), model == 1 ? 64 : 0);
    EXPECT_EQ(g_strFwDumpPath.empty(), model == 7);
    EXPECT_TRUE(g_strDataDumpPath.empty());
    EXPECT_FALSE(std::filesystem::exists(work_->path() / "TempImageData.bin"));
    // The identify answer's versions stay.
    EXPECT_EQ(FormatVersion(g_Device.abFwVersion), "v03.00");
  }
}

TEST_F(ReadInstalledVersionsTest, Model8FromTheFixedPlaces) {
  Found(Model8());
  ReadInstalledVersions(nullptr);
  EXPECT_EQ(FormatVersion(g_Device.abFwVersion), "v03.01");
  EXPECT_EQ(FormatVersion(g_Device.abVoiceVersion), "v01.04");
  EXPECT_EQ(FormatDbVersion(g_Device.acDbVersion), "v1.0 220115");
  EXPECT_EQ(FormatVersion(g_Device.abSigVersion), "v00.06");
}

TEST_F(ReadInstalledVersionsTest, FailingReadsLeaveVersionsMissingAndAreReported) {
  auto faulty = Found(Model8());
  faulty->FailReads(AREA_DATA, 0x410000, -1);                     // the database header's block
  faulty->FailReads(AREA_FIRMWARE, FIRMWARE_BASE + 0x3FC00, -1);  // the signature's block
  ReadInstalledVersions(nullptr);
  // Neither the answer's firmware version nor bytes of another block are shown.
  EXPECT_EQ(FormatVersion(g_Device.abFwVersion), txt::kConnectionError);
  EXPECT_EQ(FormatDbVersion(g_Device.acDbVersion), txt::kConnectionError);
  EXPECT_EQ(FormatVersion(g_Device.abVoiceVersion), "v01.04");
  EXPECT_EQ(FormatVersion(g_Device.abSigVersion), "v00.06");
  const auto incomplete = IncompleteDumpRanges();
  ASSERT_EQ(incomplete.size(), 2u);
  EXPECT_EQ(incomplete[0].dump, "TempFwData.bin");
  EXPECT_EQ(incomplete[0].range, (ByteRange{0x3FC00, 0x40000}));
  EXPECT_EQ(incomplete[1].dump, "TempImageData.bin");
  EXPECT_EQ(incomplete[1].range, (ByteRange{0x410000, 0x410400}));
}

TEST_F(ReadInstalledVersionsTest, DeviceUnpluggedDuringTheDataDump) {
  auto faulty = Found(Model8());
  faulty->UnplugAfter(1 + 256 + 50);  // identify, the firmware, then 50 data blocks
  RecordingWindowPort port;
  ReadInstalledVersions(&port);
  EXPECT_EQ(FormatVersion(g_Device.abFwVersion), "v03.01");
  EXPECT_EQ(FormatVersion(g_Device.abVoiceVersion), "v01.04");
  EXPECT_EQ(FormatDbVersion(g_Device.acDbVersion), txt::kConnectionError);
  EXPECT_EQ(FormatVersion(g_Device.abSigVersion), txt::kConnectionError);
  const auto incomplete = IncompleteDumpRanges();
  ASSERT_EQ(incomplete.size(), 1u);
  EXPECT_EQ(incomplete[0].range, (ByteRange{50 * 1024, 0x800000}));
  EXPECT_EQ(port.Status(0).texts.back(), txt::kConnectionError);
}

}  // namespace
}  // namespace velmora
