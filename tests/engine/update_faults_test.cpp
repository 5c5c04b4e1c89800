#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/update_worker.h"
#include "device/device_identity.h"
#include "engine/update_fixture.h"
#include "res/engine_texts.h"
#include "res/resource.h"
#include "res/texts.h"

namespace velmora {
namespace {

using testing::Overlay;
using testing::PutFirmwareSignature;
using testing::Slice;

class UpdateFaultTest : public testing::UpdateTest {
 protected:
  // A model 8 package in which only the component(s) named differ from the device.
  testing::PackageParts SameAsDevice() {
    testing::PackageParts parts;
    parts.firmware = Slice(old_firmware_, 0x3000, 0x3D000);
    parts.voice = Slice(old_data_, 0, 0x800);
    parts.database = Slice(old_data_, 0x410000, 0x800);
    parts.signature = Slice(old_data_, 0x7FE000, 0x2000);
    return parts;
  }

  // No success message beside a failure: the one message since `before`
  // says what happened to the device.
  void ExpectOnlyFailureMessage(std::string_view text, std::size_t before = 0) {
    const auto messages = port_.Messages();
    ASSERT_EQ(messages.size(), before + 1);
    EXPECT_EQ(messages.back().text, text);
  }
};

TEST_F(UpdateFaultTest, FirstFirmwareBlockRefusedAbandonsTheWholeJob) {
  Connect(8);
  TakeDumps();
  UsePackage(testing::BuildPackage(8, NewParts(0x800, 0x800, 0x2000)));
  device_->RefuseFirstBlock();
  RunUpdate();
  EXPECT_EQ(device_->CountOf(0xCA), 1);
  const auto messages = port_.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, txt::kCannotUpdate);
  EXPECT_EQ(port_.Status(0).text, txt::kReconnectUsb);
  EXPECT_EQ(Field(IDC_RESULT_FW), txt::kUpdating);
  EXPECT_EQ(Field(IDC_RESULT_VOICE), txt::kFourteenSpaces);
  EXPECT_TRUE(std::filesystem::exists(Staging()));
  EXPECT_FALSE(port_.Control(IDC_UPLOAD).enabled);
}

TEST_F(UpdateFaultTest, BlockThatNeverReadsBackEqualEndsWithAVerifyError) {
  Connect(8);
  TakeDumps();
  auto parts = SameAsDevice();
  parts.database = testing::Pattern(0x1000, 3);
  UsePackage(testing::BuildPackage(8, parts));
  device_->BadWrite(AREA_DATA, 0x410400, 1000);
  RunUpdate();
  EXPECT_EQ(device_->WritesTo(AREA_DATA, 0x410400), 16);
  EXPECT_EQ(device_->WritesTo(AREA_DATA, 0x410800), 0);
  EXPECT_EQ(Field(IDC_RESULT_DB), txt::kVerifyError);
  const auto texts = port_.Status(0).texts;
  EXPECT_NE(std::find(texts.begin(), texts.end(), txt::kVerifyError), texts.end());
  // No success message for a database that did not get through.
  ExpectOnlyFailureMessage(txt::kWriteFailed);
}

TEST_F(UpdateFaultTest, ReadFailureEndsTheComponentWithTheRightCode) {
  struct Case {
    const char* what;
    bool verify;
    std::uint32_t failing_block;
    int blocks_written;
    std::string_view status;
  } cases[] = {
      {"read-back off", false, 0x400, 2, txt::kConnectionError},
      {"read-back finds the blocks never written", true, 0x400, 2, txt::kVerifyError},
      {"last block unread but right", true, 0xC00, 4, txt::kConnectionError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Connect(8);
    TakeDumps();
    auto parts = SameAsDevice();
    parts.voice = testing::Pattern(0x1000, 4);
    UsePackage(testing::BuildPackage(8, parts));
    device_->FailRead(AREA_DATA, c.failing_block, 1);
    RunUpdate(c.verify);
    int written = 0;
    for (std::uint32_t a = 0; a < 0x1000; a += 0x400) written += device_->WritesTo(AREA_DATA, a);
    EXPECT_EQ(written, c.blocks_written);
    EXPECT_EQ(Field(IDC_RESULT_VOICE), txt::kVerifyError);
    // The status shows the voice's code until the database step clears it.
    bool shown = false;
    for (const auto& text : port_.Status(0).texts) shown = shown || text == c.status;
    EXPECT_TRUE(shown);
    EXPECT_EQ(std::filesystem::exists(session_->PathOf("VerifyImage.bin")), c.verify);
    std::filesystem::remove(session_->PathOf("VerifyImage.bin"));
    backend_->Detach(0);
  }
}

TEST_F(UpdateFaultTest, DeviceUnpluggedMidWriteIsReportedNeverSuccess) {
  for (bool verify : {false, true}) {
    SCOPED_TRACE(verify ? "read-back on" : "read-back off");
    Connect(8);
    TakeDumps();
    auto parts = NewParts(0x2000, 0x800, 0x2000);
    UsePackage(testing::BuildPackage(8, parts));
    device_->UnplugAfter(40);  // in the middle of the firmware
    const auto before = port_.Messages().size();
    RunUpdate(verify);
    EXPECT_EQ(Field(IDC_RESULT_FW), txt::kVerifyError);
    EXPECT_EQ(Field(IDC_RESULT_VOICE), txt::kVerifyError);
    EXPECT_EQ(Field(IDC_RESULT_DB), txt::kVerifyError);
    EXPECT_EQ(Field(IDC_RESULT_SIG), txt::kVerifyError);
    // The lost connection is named, whether or not the range is read back whole.
    EXPECT_EQ(port_.Status(0).text, txt::kConnectionError);
    ExpectOnlyFailureMessage(txt::kDeviceLostWhileWriting, before);
    backend_->Detach(0);
  }
}

// Without the whole-range read-back, the block loop alone must vouch for the
// eight blocks: one that could not be read back fails the step.
// The firmware got through, the voice pack did not: no success message may
// stand beside that, and the status says what failed.
TEST_F(UpdateFaultTest, NoSuccessMessageBesideAFailedComponent) {
  Connect(8);
  TakeDumps();
  UsePackage(testing::BuildPackage(8, NewParts(0x8000, 0x800, 0x2000)));
  device_->UnplugAfter(488 + 10);  // the firmware's 244 blocks, then into the voice pack
  RunUpdate(false);
  EXPECT_EQ(Field(IDC_RESULT_FW), txt::kUpdated);
  EXPECT_EQ(Field(IDC_RESULT_VOICE), txt::kVerifyError);
  ExpectOnlyFailureMessage(txt::kDeviceLostWhileWriting);
  EXPECT_EQ(port_.Status(0).text, txt::kConnectionError);
}

TEST_F(UpdateFaultTest, SignatureBlockWithAnUnreadBlockIsAFailure) {
  Connect(8);
  TakeDumps();
  auto parts = SameAsDevice();
  parts.signature = testing::Pattern(0x2000, 6);
  UsePackage(testing::BuildPackage(8, parts));
  device_->FailRead(AREA_DATA, 0x7FE800, 1);
  RunUpdate(false);
  EXPECT_EQ(device_->CountOf(0xCA), 8);
  auto data = old_data_;
  Overlay(data, 0x7FE000, parts.signature);
  EXPECT_TRUE(device_->Data() == data);
  EXPECT_EQ(Field(IDC_RESULT_SIG), txt::kVerifyError);
  EXPECT_EQ(port_.Status(0).text, txt::kConnectionError);
  ExpectOnlyFailureMessage(txt::kWriteFailed);
}

TEST_F(UpdateFaultTest, RefusedPackagesLeaveTheDeviceUntouched) {
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> spoil;
    std::string_view status;
  } cases[] = {
      {"truncated in the database", [](auto& p) { p.resize(0x500000 + 0x400); },
       txt::kPackageTruncated},
      {"truncated before the signature", [](auto& p) { p.resize(0x800000 + 0x1000); },
       txt::kPackageTruncated},
      {"firmware of model 9", [](auto& p) { p[0x10 + 0x3CEF0 + 3] = 9; }, txt::kPackageWrongModel},
      {"database longer than 8 MiB", [](auto& p) { p[9 + 2] = 0x90; }, txt::kPackageTooLarge},
      {"short signature block",
       [](auto& p) {
         p[13] = 0x00;
         p[14] = 0x10;
       },
       txt::kPackageBadSignature},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Connect(8);
    TakeDumps();
    auto parts = NewParts(0x800, 0x800, 0x2000);
    PutFirmwareSignature(parts.firmware, 8, 8);
    auto package = testing::BuildPackage(8, parts);
    c.spoil(package);
    port_.SetText(IDC_RESULT_FW, "before");
    UsePackage(package);
    RunUpdate();
    EXPECT_EQ(device_->CommandCount(), 0);
    EXPECT_TRUE(device_->Firmware() == old_firmware_);
    EXPECT_TRUE(device_->Data() == old_data_);
    EXPECT_EQ(port_.Status(0).text, c.status);
    EXPECT_EQ(Field(IDC_RESULT_FW), "before");
    EXPECT_TRUE(port_.Messages().empty());
    backend_->Detach(0);
  }
}

TEST_F(UpdateFaultTest, UnreadablePackageSaysSo) {
  Connect(3);
  TakeDumps();
  UsePackage(testing::BuildPackage(3, NewParts(0x400, 0x400, 0, 0x1000)), "0238");
  std::filesystem::remove(window_.m_strFilePath);
  RunUpdate();
  EXPECT_EQ(device_->CommandCount(), 0);
  EXPECT_EQ(port_.Status(0).text, txt::kFileOpenError);
}

TEST_F(UpdateFaultTest, FailedFirmwareIsWrittenAgainByASecondUpload) {
  Connect(8);
  TakeDumps();
  auto parts = SameAsDevice();
  // A new firmware: the dump the failed job left holds it, so it compares
  // equal with it, and only the untrusted mark keeps it from being "Same".
  parts.firmware = testing::Pattern(0x3D000, 77);
  testing::SignFirmware(parts.firmware, 8);
  UsePackage(testing::BuildPackage(8, parts));
  device_->BadWrite(AREA_FIRMWARE, 0x08010000, 1000);
  RunUpdate();
  EXPECT_EQ(Field(IDC_RESULT_FW), txt::kVerifyError);
  ExpectOnlyFailureMessage(txt::kWriteFailed);

  device_->ClearFaults();
  device_->ClearLog();
  UsePackage(testing::BuildPackage(8, parts));
  RunUpdate();
  EXPECT_EQ(Field(IDC_RESULT_FW), txt::kUpdated);
  EXPECT_EQ(device_->WritesTo(AREA_FIRMWARE, 0x08010000), 1);
  auto firmware = old_firmware_;
  Overlay(firmware, 0x3000, Slice(parts.firmware, 0, 0x3CF00));
  EXPECT_TRUE(device_->Firmware() == firmware);
}

TEST_F(UpdateFaultTest, SecondUploadWhileAWorkerRunsDoesNothing) {
  Connect(8);
  TakeDumps();
  auto parts = SameAsDevice();
  parts.voice = testing::Pattern(0x800, 8);
  UsePackage(testing::BuildPackage(8, parts));
  window_.m_bVerify = 0;
  device_->HoldNextWrite();
  OnUpload(window_);
  device_->WaitHeld();
  EXPECT_TRUE(window_.m_bWorkerRunning.load());
  EXPECT_FALSE(StartUpdateWorker(window_, 0));
  OnUpload(window_);
  device_->Release();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (window_.m_bWorkerRunning && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_FALSE(window_.m_bWorkerRunning.load());
  // One job: the voice written once, and (its dump replaced) the database once.
  EXPECT_EQ(device_->WritesTo(AREA_DATA, 0), 1);
  EXPECT_EQ(Field(IDC_RESULT_VOICE), txt::kUpdated);
  EXPECT_FALSE(port_.Control(IDC_CHECK_VERIFY).enabled);
}

TEST_F(UpdateFaultTest, UploadNeedsAFileForTheFullUpdate) {
  Connect(8);
  TakeDumps();
  window_.m_bPackageReady = 1;
  window_.m_strFilePath.clear();
  OnUpload(window_);
  EXPECT_FALSE(window_.m_bWorkerRunning.load());
  EXPECT_TRUE(port_.Control(IDC_CHECK_VERIFY).enabled);
}

}  // namespace
}  // namespace velmora
