// The full update as the engine runs it: where each component lands on the
// device, what the result reports of each, and the events it sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "device/protocol.h"
#include "device/device_identity.h"
#include "device/result_codes.h"
#include "engine/update_fixture.h"
#include "res/texts.h"

namespace velmora {
namespace {

using testing::Outcomes;
using testing::Overlay;
using testing::PutFirmwareSignature;
using testing::ReadFileBytes;
using testing::RecordedEvent;
using testing::Slice;

constexpr std::optional<StepOutcome> kNotRun = std::nullopt;

class FullUpdateTest : public testing::UpdateTest {
 protected:
  // The stages the job announced, in order, with their components.
  std::vector<std::pair<Component, Stage>> Stages() const {
    std::vector<std::pair<Component, Stage>> stages;
    for (const RecordedEvent& e : Events().Events()) {
      if (e.kind == RecordedEvent::kStage) stages.emplace_back(e.component, e.stage);
    }
    return stages;
  }
};

TEST_F(FullUpdateTest, Model8WritesAllFourComponentsWhereTheyBelong) {
  Connect(8);
  TakeDumps();
  auto parts = NewParts(0x900, 0xA00, 0x2000);
  PutFirmwareSignature(parts.firmware, 8, 8);
  UsePackage(testing::BuildPackage(8, parts));
  const UpdateResult result = RunUpdate();

  auto firmware = old_firmware_;
  Overlay(firmware, 0x3000, Slice(parts.firmware, 0, 0x3CF00));
  auto data = old_data_;
  Overlay(data, 0, parts.voice);
  Overlay(data, 0x410000, parts.database);
  Overlay(data, 0x7FE000, parts.signature, 0x00);
  EXPECT_TRUE(device_->Firmware() == firmware);
  EXPECT_TRUE(device_->Data() == data);

  EXPECT_EQ(Outcomes(result),
            (std::vector{std::optional{STEP_UPDATED}, std::optional{STEP_UPDATED},
                         std::optional{STEP_UPDATED}, std::optional{STEP_UPDATED}}));
  for (const ComponentReport& report : result.reports) {
    SCOPED_TRACE(static_cast<int>(report.component));
    EXPECT_TRUE(report.Wrote());
    EXPECT_TRUE(report.touched);
    EXPECT_TRUE(report.ReadBackEqual());
    EXPECT_EQ(report.code, kCodeWritten);
    EXPECT_TRUE(report.failure.empty());
    EXPECT_FALSE(report.device_error);
  }
  EXPECT_TRUE(result.failure.empty());
  EXPECT_FALSE(result.AnyFailed());
  EXPECT_EQ(JobOutcome(8, result), StableCode::kUpdated);
  ExpectEndsAsReported(result);
  // Each component is written, then its whole range read back, in the job's order.
  const std::vector<std::pair<Component, Stage>> stages = {
      {Component::kNone, Stage::kStarted},
      {Component::kFirmware, Stage::kWriting},  {Component::kFirmware, Stage::kVerifying},
      {Component::kVoice, Stage::kWriting},     {Component::kVoice, Stage::kVerifying},
      {Component::kDatabase, Stage::kWriting},  {Component::kDatabase, Stage::kVerifying},
      {Component::kSignature, Stage::kWriting}, {Component::kSignature, Stage::kVerifying}};
  EXPECT_EQ(Stages(), stages);
  EXPECT_TRUE(Events().Notices(NoticeKind::kErrorMessage).empty());

  // The downloaded package's folder goes once the job is done.
  EXPECT_FALSE(std::filesystem::exists(Staging()));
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
    const UpdateResult result = RunUpdate();

    auto data = old_data_;
    Overlay(data, 0, parts.voice);
    Overlay(data, c.address, parts.database);
    EXPECT_TRUE(device_->Data() == data);
    EXPECT_EQ(Outcomes(result), (std::vector{std::optional{STEP_UPDATED},
                                             std::optional{STEP_UPDATED},
                                             std::optional{STEP_UPDATED}, kNotRun}));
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
  const UpdateResult result = RunUpdate();
  EXPECT_EQ(Outcomes(result), (std::vector{std::optional{STEP_SAME}, std::optional{STEP_SAME},
                                           std::optional{STEP_SAME}, kNotRun}));
  EXPECT_EQ(device_->CountOf(kOpWriteBlock), 0);
  EXPECT_EQ(JobOutcome(3, result), StableCode::kSame);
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
  const UpdateResult result = RunUpdate();
  EXPECT_EQ(Outcomes(result), (std::vector{std::optional{STEP_SAME}, std::optional{STEP_SAME},
                                           std::optional{STEP_UPDATED}, kNotRun}));
  EXPECT_TRUE(
      std::equal(parts.database.begin(), parts.database.end(), device_->Data().begin() + 0x410000));
  EXPECT_EQ(device_->WrittenAddresses(AREA_DATA).front(), 0x410000u);
}

TEST_F(FullUpdateTest, Model1TakesTheBareImage) {
  Connect(1);
  TakeDumps();
  const auto image = testing::Pattern(0xA000, 77);
  UsePackage(image);
  const UpdateResult result = RunUpdate();
  auto firmware = old_firmware_;
  auto staged = image;
  staged.resize(0xCF00, 0xFF);
  Overlay(firmware, 0x3000, staged);
  EXPECT_TRUE(device_->Firmware() == firmware);
  // The model has a firmware only: no other step runs or says anything.
  EXPECT_EQ(Outcomes(result),
            (std::vector{std::optional{STEP_UPDATED}, kNotRun, kNotRun, kNotRun}));
  ExpectEndsAsReported(result);
  EXPECT_EQ(StableResults(1, result),
            (std::vector<std::pair<std::string, StableCode>>{{"firmware", StableCode::kUpdated}}));
  EXPECT_EQ(device_->CountOf(kOpWriteBlock), 0xD000 / 0x400);
}

TEST_F(FullUpdateTest, Model20WritesFrom0x08006000AndLeavesTheFilesTailUnwritten) {
  Connect(20);
  TakeDumps();
  auto parts = NewParts(0x400, 0x400, 0);
  UsePackage(testing::BuildPackage(20, parts));
  const UpdateResult result = RunUpdate();
  auto firmware = old_firmware_;
  // The file (0x3CF00 bytes) is written from its start at 0x08006000 in
  // whole blocks until 0x39F00 bytes are done.
  Overlay(firmware, 0x6000, Slice(parts.firmware, 0, 0x3A000));
  EXPECT_TRUE(device_->Firmware() == firmware);
  EXPECT_EQ(device_->WrittenAddresses(AREA_FIRMWARE).front(), 0x08006000u);
  EXPECT_EQ(device_->WrittenAddresses(AREA_FIRMWARE).back(), 0x0803FC00u);
  // A member of the family without a signature block of its own: "Same", untouched.
  EXPECT_EQ(Outcomes(result),
            (std::vector{std::optional{STEP_UPDATED}, std::optional{STEP_UPDATED},
                         std::optional{STEP_UPDATED}, std::optional{STEP_SAME}}));
  EXPECT_FALSE(result.Report(Component::kSignature).touched);
  ExpectEndsAsReported(result);
}

TEST_F(FullUpdateTest, Model9TakesTheSecondFirmwareSlot) {
  Connect(9);
  TakeDumps();
  auto parts = NewParts(0x400, 0x400, 0);
  auto package = testing::BuildPackage(9, parts);
  const auto other_slot = testing::Pattern(0x3D000, 999);
  std::copy(other_slot.begin(), other_slot.end(), package.begin() + 0x10);
  UsePackage(package);
  const UpdateResult result = RunUpdate();
  auto firmware = old_firmware_;
  Overlay(firmware, 0x3000, Slice(parts.firmware, 0, 0x3CF00));
  EXPECT_TRUE(device_->Firmware() == firmware);
  EXPECT_EQ(result.Report(Component::kSignature).outcome, STEP_SAME);
  EXPECT_TRUE(result.Report(Component::kSignature).ran);
  EXPECT_EQ(device_->CountOf(kOpWriteBlock) - 0x3D000 / 0x400, 2);  // voice and database, one block each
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
  const UpdateResult result = RunUpdate();
  EXPECT_EQ(device_->CountOf(kOpWriteBlock), 0);
  // One read only: the settings block the backup before the first write
  // takes (the dumps are in hand); nothing is read back.
  EXPECT_EQ(device_->CountOf(kOpReadBlock), 1);
  EXPECT_EQ(Outcomes(result), (std::vector{std::optional{STEP_SAME}, std::optional{STEP_SAME},
                                           std::optional{STEP_SAME}, std::optional{STEP_SAME}}));
  EXPECT_FALSE(result.AnyWrote());
  EXPECT_FALSE(result.AnyTouched());
  EXPECT_TRUE(result.failure.empty());
  EXPECT_EQ(JobOutcome(8, result), StableCode::kSame);
  ExpectEndsAsReported(result);
  EXPECT_EQ(Stages(), (std::vector<std::pair<Component, Stage>>{{Component::kNone,
                                                                  Stage::kStarted}}));
  EXPECT_EQ(Events().ProgressCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(Staging()));
}

TEST_F(FullUpdateTest, ChangedVoiceLeavesAnEqualDatabaseAlone) {
  Connect(8);
  TakeDumps();
  testing::PackageParts parts;
  parts.firmware = Slice(old_firmware_, 0x3000, 0x3D000);
  parts.voice = testing::Pattern(0x800, 5);
  parts.database = Slice(old_data_, 0x410000, 0x800);
  UsePackage(testing::BuildPackage(8, parts));
  const UpdateResult result = RunUpdate();
  // Every comparison is against the device's bytes: the voice written
  // before it changes nothing of the database's.
  EXPECT_EQ(result.Report(Component::kFirmware).outcome, STEP_SAME);
  EXPECT_EQ(result.Report(Component::kVoice).outcome, STEP_UPDATED);
  EXPECT_EQ(result.Report(Component::kDatabase).outcome, STEP_SAME);
  EXPECT_FALSE(result.Report(Component::kDatabase).touched);
  EXPECT_EQ(device_->WritesTo(AREA_DATA, 0x410000), 0);
  auto data = old_data_;
  Overlay(data, 0, parts.voice);
  EXPECT_TRUE(device_->Data() == data);
  // The dump shows the device as it now is: the voice that was written.
  const auto dump = ReadFileBytes(session_->PathOf("TempImageData.bin"));
  ASSERT_EQ(dump.size(), data.size());
  EXPECT_TRUE(std::equal(dump.begin(), dump.begin() + 0x800, data.begin()));
}

TEST(UpdateResultReports, AskedByComponentOfTheFullUpdateOnly) {
  UpdateResult result;
  for (std::size_t index = 0; index < kUpdateComponents.size(); ++index) {
    EXPECT_EQ(&result.Report(kUpdateComponents[index]), &result.reports[index]);
    EXPECT_EQ(result.reports[index].component, kUpdateComponents[index]);
  }
  for (Component other : {Component::kNone, Component::kMenu, Component::kDataMemory,
                          Component::kFirmwareMemory}) {
    EXPECT_THROW(result.Report(other), std::invalid_argument) << static_cast<int>(other);
  }
}

}  // namespace
}  // namespace velmora
