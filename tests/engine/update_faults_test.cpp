// The full update over a device or a package that lets it down: what the
// device is left with, what the result reports of each component, and the
// events the job sent. What the window shows for these is tested in
// tests/app/update_window_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "device/protocol.h"
#include "device/device_identity.h"
#include "device/result_codes.h"
#include "engine/update_fixture.h"
#include "res/engine_texts.h"
#include "res/texts.h"

namespace velmora {
namespace {

using testing::Outcomes;
using testing::Overlay;
using testing::PutFirmwareSignature;
using testing::Slice;

using UpdateFaultTest = testing::UpdateTest;

TEST_F(UpdateFaultTest, FirstFirmwareBlockRefusedAbandonsTheWholeJob) {
  Connect(8);
  TakeDumps();
  UsePackage(testing::BuildPackage(8, NewParts(0x800, 0x800, 0x2000)));
  device_->RefuseFirstBlock();
  const UpdateResult result = RunUpdate();
  EXPECT_EQ(device_->CountOf(kOpWriteBlock), 1);
  EXPECT_TRUE(result.abandoned);
  // Nothing after the firmware runs.
  EXPECT_EQ(Outcomes(result), (std::vector<std::optional<StepOutcome>>{
                                  STEP_ABANDONED, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(result.Report(Component::kFirmware).code, kCodeAbandoned);
  // The one block went to the device: it may differ there, though nothing counts as written.
  EXPECT_TRUE(result.Report(Component::kFirmware).touched);
  EXPECT_FALSE(result.AnyWrote());
  EXPECT_EQ(JobOutcome(8, result), StableCode::kAbandoned);
  ExpectEndsAsReported(result);
  // The user is told to stop and reconnect; the job says so itself.
  EXPECT_EQ(Events().Notices(NoticeKind::kErrorMessage),
            std::vector<std::string>{std::string(txt::kCannotUpdate)});
  EXPECT_EQ(Events().Notices(NoticeKind::kStatus),
            std::vector<std::string>{std::string(txt::kReconnectUsb)});
  // The downloaded package is kept for the next attempt.
  EXPECT_TRUE(std::filesystem::exists(Staging()));
}

TEST_F(UpdateFaultTest, BlockThatNeverReadsBackEqualEndsWithAVerifyError) {
  Connect(8);
  TakeDumps();
  auto parts = SameAsDevice();
  parts.database = testing::Pattern(0x1000, 3);
  UsePackage(testing::BuildPackage(8, parts));
  device_->BadWrite(AREA_DATA, 0x410400, 1000);
  const UpdateResult result = RunUpdate();
  EXPECT_EQ(device_->WritesTo(AREA_DATA, 0x410400), 16);
  EXPECT_EQ(device_->WritesTo(AREA_DATA, 0x410800), 0);
  const ComponentReport& database = result.Report(Component::kDatabase);
  EXPECT_EQ(database.outcome, STEP_FAILED);
  EXPECT_EQ(database.code, kCodeVerifyFailed);
  EXPECT_EQ(database.failure, txt::kVerifyError);
  EXPECT_TRUE(database.Wrote());
  EXPECT_TRUE(database.touched);
  EXPECT_FALSE(database.ReadBackEqual());
  // The signature block after it is still compared (and equal).
  EXPECT_EQ(result.Report(Component::kSignature).outcome, STEP_SAME);
  EXPECT_EQ(result.failure, txt::kVerifyError);
  EXPECT_TRUE(result.AnyFailed());
  EXPECT_EQ(JobOutcome(8, result), StableCode::kVerifyFailed);
  ExpectEndsAsReported(result);
}

TEST_F(UpdateFaultTest, ReadFailureEndsTheComponentWithTheRightCode) {
  struct Case {
    const char* what;
    bool verify;
    std::uint32_t failing_block;
    int blocks_written;
    int code;
    std::string_view failure;
  } cases[] = {
      {"read-back off", false, 0x400, 2, kCodeReadFailed, txt::kConnectionError},
      {"read-back finds the blocks never written", true, 0x400, 2, kCodeVerifyFailed,
       txt::kVerifyError},
      {"last block unread but right", true, 0xC00, 4, kCodeReadFailed, txt::kConnectionError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Connect(8);
    TakeDumps();
    auto parts = SameAsDevice();
    parts.voice = testing::Pattern(0x1000, 4);
    UsePackage(testing::BuildPackage(8, parts));
    device_->FailRead(AREA_DATA, c.failing_block, 1);
    const UpdateResult result = RunUpdate(c.verify);
    int written = 0;
    for (std::uint32_t a = 0; a < 0x1000; a += 0x400) written += device_->WritesTo(AREA_DATA, a);
    EXPECT_EQ(written, c.blocks_written);
    const ComponentReport& voice = result.Report(Component::kVoice);
    EXPECT_EQ(voice.outcome, STEP_FAILED);
    EXPECT_EQ(voice.code, c.code);
    EXPECT_EQ(voice.failure, c.failure);
    EXPECT_EQ(result.failure, c.failure);
    // A read the device refused is told with its sense key (a medium error);
    // a read-back that found other bytes is no device error.
    if (c.code == kCodeReadFailed) {
      ASSERT_TRUE(voice.device_error.has_value());
      EXPECT_EQ(voice.device_error->kind, DeviceErrorKind::kCheckCondition);
      EXPECT_EQ(voice.device_error->sense_key, 0x03);
    } else {
      EXPECT_FALSE(voice.device_error.has_value());
    }
    ExpectEndsAsReported(result);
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
    const UpdateResult result = RunUpdate(verify);
    for (const ComponentReport& report : result.reports) {
      SCOPED_TRACE(static_cast<int>(report.component));
      EXPECT_TRUE(report.ran);
      EXPECT_TRUE(report.Failed());
      EXPECT_FALSE(report.ReadBackEqual());
    }
    EXPECT_TRUE(result.Report(Component::kFirmware).touched);
    // The lost connection is named, whether or not the range is read back whole.
    EXPECT_EQ(result.Report(Component::kFirmware).failure, txt::kConnectionError);
    EXPECT_EQ(result.failure, txt::kConnectionError);
    const auto& lost = result.Report(Component::kFirmware).device_error;
    ASSERT_TRUE(lost.has_value());
    EXPECT_EQ(lost->kind, DeviceErrorKind::kNoAnswer) << DescribeDeviceError(*lost);
    EXPECT_NE(JobOutcome(8, result), StableCode::kUpdated);
    ExpectEndsAsReported(result);
    backend_->Detach(0);
  }
}

// Without the whole-range read-back, the block loop alone must vouch for the
// blocks: the firmware got through, the voice pack did not, and the result
// says both.
TEST_F(UpdateFaultTest, AFailedComponentAfterAGoodOneIsReportedAsFailed) {
  Connect(8);
  TakeDumps();
  UsePackage(testing::BuildPackage(8, NewParts(0x8000, 0x800, 0x2000)));
  device_->UnplugAfter(488 + 10);  // the firmware's 244 blocks, then into the voice pack
  const UpdateResult result = RunUpdate(false);
  EXPECT_EQ(result.Report(Component::kFirmware).outcome, STEP_UPDATED);
  EXPECT_EQ(result.Report(Component::kVoice).outcome, STEP_FAILED);
  EXPECT_TRUE(result.AnyFailed());
  EXPECT_EQ(result.failure, txt::kConnectionError);
  ExpectEndsAsReported(result);
}

TEST_F(UpdateFaultTest, SignatureBlockWithAnUnreadBlockIsAFailure) {
  Connect(8);
  TakeDumps();
  auto parts = SameAsDevice();
  parts.signature = testing::Pattern(0x2000, 6);
  UsePackage(testing::BuildPackage(8, parts));
  device_->FailRead(AREA_DATA, 0x7FE800, 1);
  const UpdateResult result = RunUpdate(false);
  EXPECT_EQ(device_->CountOf(kOpWriteBlock), 8);
  auto data = old_data_;
  Overlay(data, 0x7FE000, parts.signature);
  EXPECT_TRUE(device_->Data() == data);
  const ComponentReport& signature = result.Report(Component::kSignature);
  EXPECT_EQ(signature.outcome, STEP_FAILED);
  EXPECT_EQ(signature.code, kCodeReadFailed);
  EXPECT_EQ(result.failure, txt::kConnectionError);
  ExpectEndsAsReported(result);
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
    UsePackage(package);
    const UpdateResult result = RunUpdate();
    EXPECT_EQ(device_->CommandCount(), 0);
    EXPECT_TRUE(device_->Firmware() == old_firmware_);
    EXPECT_TRUE(device_->Data() == old_data_);
    EXPECT_TRUE(result.refused);
    EXPECT_NE(result.problem, PackageProblem::kNone);
    EXPECT_EQ(result.failure, c.status);
    // Refused before the job began: no step ran and no event was sent.
    EXPECT_EQ(Outcomes(result), (std::vector<std::optional<StepOutcome>>(4)));
    EXPECT_TRUE(Events().Events().empty());
    EXPECT_EQ(JobOutcome(8, result), StableCode::kRefused);
    for (const auto& [key, code] : StableResults(8, result)) {
      EXPECT_EQ(code, StableCode::kRefused) << key;
    }
    EXPECT_FALSE(std::filesystem::exists(Staging()));
    backend_->Detach(0);
  }
}

TEST_F(UpdateFaultTest, UnreadablePackageSaysSo) {
  Connect(3);
  TakeDumps();
  const std::string path =
      UsePackage(testing::BuildPackage(3, NewParts(0x400, 0x400, 0, 0x1000)), "0238");
  std::filesystem::remove(path);
  const UpdateResult result = RunUpdate();
  EXPECT_EQ(device_->CommandCount(), 0);
  EXPECT_TRUE(result.refused);
  EXPECT_EQ(result.failure, txt::kFileOpenError);
  EXPECT_TRUE(Events().Events().empty());
}

TEST_F(UpdateFaultTest, FailedFirmwareIsWrittenAgainByASecondRun) {
  Connect(8);
  TakeDumps();
  auto parts = SameAsDevice();
  // A new firmware: the dump the failed job left holds it, so it compares
  // equal with it, and only the untrusted mark keeps it from being "Same".
  parts.firmware = testing::Pattern(0x3D000, 77);
  testing::SignFirmware(parts.firmware, 8);
  UsePackage(testing::BuildPackage(8, parts));
  device_->BadWrite(AREA_FIRMWARE, 0x08010000, 1000);
  const UpdateResult failed = RunUpdate();
  EXPECT_EQ(failed.Report(Component::kFirmware).outcome, STEP_FAILED);
  EXPECT_EQ(failed.Report(Component::kFirmware).failure, txt::kVerifyError);

  device_->ClearFaults();
  device_->ClearLog();
  UsePackage(testing::BuildPackage(8, parts));
  const UpdateResult again = RunUpdate();
  EXPECT_EQ(again.Report(Component::kFirmware).outcome, STEP_UPDATED);
  EXPECT_TRUE(again.failure.empty());
  EXPECT_EQ(device_->WritesTo(AREA_FIRMWARE, 0x08010000), 1);
  auto firmware = old_firmware_;
  Overlay(firmware, 0x3000, Slice(parts.firmware, 0, 0x3CF00));
  EXPECT_TRUE(device_->Firmware() == firmware);
}

}  // namespace
}  // namespace velmora
