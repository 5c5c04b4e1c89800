// What the window shows of a full update: the result fields, the status
// display, the data controls, and the one message box (a success message
// only when nothing failed). What the job does to the device and what it
// reports are tested in tests/engine/full_update_test.cpp and
// update_faults_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/result_message.h"
#include "app/update_worker.h"
#include "app/update_window_fixture.h"
#include "device/device_identity.h"
#include "res/engine_texts.h"
#include "res/resource.h"
#include "res/texts.h"

namespace velmora {
namespace {

using testing::PutFirmwareSignature;

// In the order firmware, voice pack, database, signature block. Tests loop over it to fill all
// four fields before a job or to check them after one.
constexpr int kResultFields[] = {IDC_RESULT_FW, IDC_RESULT_VOICE, IDC_RESULT_DB, IDC_RESULT_SIG};

// Works on the fixture's window and device. RunWorker runs the job on the test's own thread, so
// fields, status and messages can be read as soon as it returns; only the test that calls OnUpload
// to start a real worker has to wait.
class UpdateWindowTest : public testing::WindowUpdateTest {
 protected:
  // No success message beside a failure: the one message since `before`
  // says what happened to the device.
  void ExpectOnlyFailureMessage(std::string_view text, std::size_t before = 0) {
    // The port keeps its messages for the whole test, so `before` is the count taken ahead of the
    // job. With 2 messages from earlier cases the total must now be 3: a missing message and an
    // extra one both fail.
    const auto messages = port_.Messages();
    // Must be an ASSERT, because back() on an empty list is undefined. It leaves only this helper,
    // and the calling test goes on after it.
    ASSERT_EQ(messages.size(), before + 1);
    EXPECT_EQ(messages.back().text, text);
    EXPECT_EQ(messages.back().icon, MessageIcon::kError);
  }
};

// The rule alone, over results made by hand: the firmware's message stands
// for the job, the database's only without a new firmware, and nothing
// beside a failure or after a job that did not finish.
TEST(FullUpdateMessage, TheFirmwaresOrElseTheDatabasesAndNoneBesideAFailure) {
  using Steps = std::vector<std::pair<Component, StepOutcome>>;
  // `steps` lists the components that ran with their outcomes, `end` sets the flags of a job that
  // did not finish normally, and `message` is the expected kMessage value.
  struct Case {
    const char* what;
    Steps steps;
    std::function<void(UpdateResult&)> end;
    int message;
  } cases[] = {
      {"every component updated",
       {{Component::kFirmware, STEP_UPDATED},
        {Component::kVoice, STEP_UPDATED},
        {Component::kDatabase, STEP_UPDATED},
        {Component::kSignature, STEP_UPDATED}},
       {},
       kMessageFirmwareUpdated},
      {"the firmware alone", {{Component::kFirmware, STEP_UPDATED}}, {}, kMessageFirmwareUpdated},
      {"the database without a new firmware",
       {{Component::kFirmware, STEP_SAME}, {Component::kDatabase, STEP_UPDATED}},
       {},
       kMessageDatabaseUpdated},
      {"the voice pack alone",
       {{Component::kFirmware, STEP_SAME}, {Component::kVoice, STEP_UPDATED}},
       {},
       kMessageNone},
      {"the signature block alone", {{Component::kSignature, STEP_UPDATED}}, {}, kMessageNone},
      {"nothing differed",
       {{Component::kFirmware, STEP_SAME}, {Component::kDatabase, STEP_SAME}},
       {},
       kMessageNone},
      {"the firmware updated, the voice pack failed",
       {{Component::kFirmware, STEP_UPDATED}, {Component::kVoice, STEP_FAILED}},
       {},
       kMessageNone},
      {"the database updated, the signature refused by the package",
       {{Component::kDatabase, STEP_UPDATED}, {Component::kSignature, STEP_REFUSED}},
       {},
       kMessageNone},
      {"stopped after the firmware", {{Component::kFirmware, STEP_UPDATED}},
       [](UpdateResult& r) { r.stopped = true; }, kMessageNone},
      {"abandoned", {{Component::kFirmware, STEP_ABANDONED}},
       [](UpdateResult& r) { r.abandoned = true; }, kMessageNone},
      {"refused", {}, [](UpdateResult& r) { r.refused = true; }, kMessageNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateResult result;
    // A component the case does not list keeps the report UpdateResult was constructed with, so
    // "the firmware alone" also covers the other three never having run.
    for (const auto& [component, outcome] : c.steps) {
      result.Report(component).ran = true;
      result.Report(component).outcome = outcome;
    }
    // Most cases leave `end` empty, and calling an empty std::function throws bad_function_call.
    if (c.end) c.end(result);
    EXPECT_EQ(FullUpdateMessage(result), c.message);
  }
}

TEST_F(UpdateWindowTest, AFullUpdateShowsEveryComponentAndOnlyTheFirmwaresMessage) {
  Connect(8);
  TakeDumps();
  auto parts = NewParts(0x900, 0xA00, 0x2000);
  PutFirmwareSignature(parts.firmware, 8, 8);
  UsePackage(testing::BuildPackage(8, parts));
  RunWorker();
  for (int id : kResultFields) EXPECT_EQ(Field(id), txt::kUpdated) << id;
  const auto messages = port_.Messages();
  // All four components were written, yet there is one box: the firmware's message stands for the
  // whole job, and the database's is not added to it.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, txt::kFirmwareUpdated);
  EXPECT_EQ(messages[0].caption, txt::kMainCaption);
  // The data controls end disabled: the device is to be identified afresh.
  for (int id : {IDC_OPEN_PACKAGE, IDC_UPLOAD, IDC_RADIO_FULL_UPDATE, IDC_RADIO_MENU}) {
    EXPECT_FALSE(port_.Control(id).enabled) << id;
  }
  // The window's job follows the last component written.
  EXPECT_EQ(window_.m_nJob.load(), JOB_SIGNATURE);
}

TEST_F(UpdateWindowTest, ADatabaseWithoutANewFirmwareHasTheDatabasesMessage) {
  Connect(8);
  TakeDumps();
  // Starts from parts equal to the device's and replaces one, so the database is the only
  // component the job finds different. The firmware then ends as "same", which is what lets the
  // database's message through.
  auto parts = SameAsDevice();
  parts.database = testing::Pattern(0x800, 9);
  UsePackage(testing::BuildPackage(8, parts));
  RunWorker();
  EXPECT_EQ(Field(IDC_RESULT_FW), txt::kSame);
  EXPECT_EQ(Field(IDC_RESULT_DB), txt::kUpdated);
  const auto messages = port_.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, txt::kDatabaseUpdated);
}

TEST_F(UpdateWindowTest, AVoicePackAloneHasNoMessage) {
  Connect(8);
  TakeDumps();
  auto parts = SameAsDevice();
  parts.voice = testing::Pattern(0x800, 5);
  UsePackage(testing::BuildPackage(8, parts));
  RunWorker();
  EXPECT_EQ(Field(IDC_RESULT_FW), txt::kSame);
  EXPECT_EQ(Field(IDC_RESULT_VOICE), txt::kUpdated);
  EXPECT_EQ(Field(IDC_RESULT_DB), txt::kSame);
  // Neither the firmware nor the database was written: no success message of theirs.
  EXPECT_TRUE(port_.Messages().empty());
}

TEST_F(UpdateWindowTest, NothingToWriteSaysSameAndLeavesTheControlsAsTheyWere) {
  Connect(8);
  TakeDumps();
  UsePackage(testing::BuildPackage(8, SameAsDevice()));
  // Taken before the job because the check is that the button does not change, not that it has a
  // particular state.
  const bool upload_enabled = port_.Control(IDC_UPLOAD).enabled;
  RunWorker();
  for (int id : kResultFields) EXPECT_EQ(Field(id), txt::kSame) << id;
  EXPECT_TRUE(port_.Messages().empty());
  // No component was written, so the progress has not moved from 0.
  EXPECT_EQ(port_.Status(0).position, 0);
  EXPECT_EQ(port_.Control(IDC_UPLOAD).enabled, upload_enabled);
}

TEST_F(UpdateWindowTest, FieldsOfComponentsTheModelLacksStayBlank) {
  Connect(1);
  TakeDumps();
  // A marker text: the blanks checked below must have been put there by the job, since a field it
  // left alone would still read "before".
  for (int id : kResultFields) port_.SetText(id, "before");
  // The model 1 package is a bare pattern of 0xA000 bytes, not a container made by BuildPackage,
  // and it is the firmware that gets updated from it.
  UsePackage(testing::Pattern(0xA000, 77));
  RunWorker();
  EXPECT_EQ(Field(IDC_RESULT_FW), txt::kUpdated);
  EXPECT_EQ(Field(IDC_RESULT_VOICE), txt::kFourteenSpaces);
  EXPECT_EQ(Field(IDC_RESULT_DB), txt::kFourteenSpaces);
}

TEST_F(UpdateWindowTest, AnAbandonedJobSaysReconnectAndKeepsTheControlsOff) {
  Connect(8);
  TakeDumps();
  UsePackage(testing::BuildPackage(8, NewParts(0x800, 0x800, 0x2000)));
  // Set after the package is in place and before the worker runs, so the refusal meets the
  // firmware, the component the job starts with.
  device_->RefuseFirstBlock();
  RunWorker();
  const auto messages = port_.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, txt::kCannotUpdate);
  EXPECT_EQ(port_.Status(0).text, txt::kReconnectUsb);
  // The firmware's field shows where the job stopped; nothing later began.
  EXPECT_EQ(Field(IDC_RESULT_FW), txt::kUpdating);
  EXPECT_EQ(Field(IDC_RESULT_VOICE), txt::kFourteenSpaces);
  EXPECT_FALSE(port_.Control(IDC_UPLOAD).enabled);
}

// Each fault: the failed component's field, the status naming what went
// wrong (the first failure when the job ends), and one message box saying
// what happened to the device, never a success message beside it; below its
// text what the device said when a command failed.
TEST_F(UpdateWindowTest, WhatFailedIsShownAndNoSuccessMessageStandsBesideIt) {
  // The device's own words for a read failed by FailRead. Cases expect it below the message only
  // when that failed read is what the job reports, not when the read-back finds wrong data.
  const std::string read_error =
      "check_condition, sense key 0x3 (medium error): ASC 0x11, ASCQ 0x00";
  struct Case {
    const char* what;
    // Run inside the loop after Connect, so the captured `this` gives the device_ of the current
    // case, not the one present when the table was built.
    std::function<void()> prepare;  // the package and the fault, once the device is connected
    bool verify;
    std::vector<std::pair<int, std::string_view>> fields;
    // Looked for among all the status texts shown, while `status` below must be the last one. Both
    // are given so that a case can tell a passing text from the final one.
    std::string_view shown;   // a status text the job showed on its way
    std::string_view status;  // the status when the job has ended
    std::string_view message;
    std::string said;  // the device's error below the message; empty: none
  } cases[] = {
      {"a database block that never reads back equal",
       [this] {
         // 0x1000 bytes make four blocks of 0x400, and the fault hits one at 0x410400. Its count
         // of 1000 outlasts the job's attempts, so the block never compares equal. The commands
         // themselves succeed, hence no device error below the message.
         auto parts = SameAsDevice();
         parts.database = testing::Pattern(0x1000, 3);
         UsePackage(testing::BuildPackage(8, parts));
         device_->BadWrite(AREA_DATA, 0x410400, 1000);
       },
       true,
       {{IDC_RESULT_DB, txt::kVerifyError}},
       txt::kVerifyError,
       txt::kVerifyError,
       txt::kWriteFailed,
       ""},
      {"a voice block unread, read-back off",
       [this] {
         // One failed read at 0x400, the second of the voice pack's four blocks, is enough to fail
         // the component. With the read-back off nothing examines the data afterwards, so the read
         // error is what gets reported.
         auto parts = SameAsDevice();
         parts.voice = testing::Pattern(0x1000, 4);
         UsePackage(testing::BuildPackage(8, parts));
         device_->FailRead(AREA_DATA, 0x400, 1);
       },
       false,
       {{IDC_RESULT_VOICE, txt::kVerifyError}},
       txt::kConnectionError,
       txt::kConnectionError,
       txt::kWriteFailed,
       read_error},
      {"voice blocks never written, found by the read-back",
       [this] {
         // The same fault as in the case before, with only the read-back turned on. It finds the
         // blocks that were never written, so the status becomes the verify error and the device's
         // read error is no longer quoted.
         auto parts = SameAsDevice();
         parts.voice = testing::Pattern(0x1000, 4);
         UsePackage(testing::BuildPackage(8, parts));
         device_->FailRead(AREA_DATA, 0x400, 1);
       },
       true,
       {{IDC_RESULT_VOICE, txt::kVerifyError}},
       txt::kVerifyError,
       txt::kVerifyError,
       txt::kWriteFailed,
       ""},
      {"the last voice block unread but right",
       [this] {
         // The blocks lie at 0, 0x400, 0x800 and 0xC00, so the fault is on the last and no block
         // is left unwritten behind it. The read-back finds the data right, but the component
         // still counts as failed, with the read error as the reason.
         auto parts = SameAsDevice();
         parts.voice = testing::Pattern(0x1000, 4);
         UsePackage(testing::BuildPackage(8, parts));
         device_->FailRead(AREA_DATA, 0xC00, 1);
       },
       true,
       {{IDC_RESULT_VOICE, txt::kVerifyError}},
       txt::kConnectionError,
       txt::kConnectionError,
       txt::kWriteFailed,
       read_error},
      {"a signature block unread, read-back off",
       [this] {
         auto parts = SameAsDevice();
         parts.signature = testing::Pattern(0x2000, 6);
         UsePackage(testing::BuildPackage(8, parts));
         device_->FailRead(AREA_DATA, 0x7FE800, 1);
       },
       false,
       {{IDC_RESULT_SIG, txt::kVerifyError}},
       txt::kConnectionError,
       txt::kConnectionError,
       txt::kWriteFailed,
       read_error},
      {"unplugged in the firmware, read-back off",
       [this] {
         // At two commands a block (see the 488 for 244 blocks in the last case), 40 commands end
         // about 20 blocks into the firmware. The components after it fail too, so all four fields
         // show the error, but there is still only one message.
         UsePackage(testing::BuildPackage(8, NewParts(0x2000, 0x800, 0x2000)));
         device_->UnplugAfter(40);
       },
       false,
       {{IDC_RESULT_FW, txt::kVerifyError},
        {IDC_RESULT_VOICE, txt::kVerifyError},
        {IDC_RESULT_DB, txt::kVerifyError},
        {IDC_RESULT_SIG, txt::kVerifyError}},
       txt::kConnectionError,
       txt::kConnectionError,
       txt::kDeviceLostWhileWriting,
       "no_answer"},
      {"unplugged in the firmware, read-back on",
       [this] {
         // The read-back cannot change the outcome here: a device that no longer answers gives it
         // nothing to compare, so the connection error stays on the status.
         UsePackage(testing::BuildPackage(8, NewParts(0x2000, 0x800, 0x2000)));
         device_->UnplugAfter(40);
       },
       true,
       {{IDC_RESULT_FW, txt::kVerifyError},
        {IDC_RESULT_VOICE, txt::kVerifyError},
        {IDC_RESULT_DB, txt::kVerifyError},
        {IDC_RESULT_SIG, txt::kVerifyError}},
       txt::kConnectionError,
       txt::kConnectionError,
       txt::kDeviceLostWhileWriting,
       "no_answer"},
      {"the firmware through, unplugged in the voice pack",
       [this] {
         // 244 blocks at two commands each are 488 commands, and the 10 more put the loss past the
         // firmware. The firmware's field therefore keeps "updated" while the message still
         // reports the lost device, with no success message for the firmware.
         UsePackage(testing::BuildPackage(8, NewParts(0x8000, 0x800, 0x2000)));
         device_->UnplugAfter(488 + 10);  // the firmware's 244 blocks, then into the voice pack
       },
       false,
       {{IDC_RESULT_FW, txt::kUpdated}, {IDC_RESULT_VOICE, txt::kVerifyError}},
       txt::kConnectionError,
       txt::kConnectionError,
       txt::kDeviceLostWhileWriting,
       "no_answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connect(8);
    TakeDumps();
    for (int id : kResultFields) port_.SetText(id, "before");
    c.prepare();
    // Counted just before the job, since the messages of earlier cases are still in the port.
    const auto before = port_.Messages().size();
    RunWorker(c.verify);
    for (const auto& [id, text] : c.fields) EXPECT_EQ(Field(id), text) << id;
    EXPECT_TRUE(StatusShowed(c.shown));
    EXPECT_EQ(port_.Status(0).text, c.status);
    // With "no_answer" the expected text is the message, a line break and "Ошибка устройства:
    // no_answer"; with an empty `said` it is the message alone.
    ExpectOnlyFailureMessage(
        std::string(c.message) + (c.said.empty() ? "" : "\nОшибка устройства: " + c.said), before);
    // Frees drive 0 for the next case's Connect, so a fault or an unplugged device does not carry
    // over.
    backend_->Detach(0);
  }
}

TEST_F(UpdateWindowTest, FailedFirmwareIsWrittenAgainByASecondUpload) {
  Connect(8);
  TakeDumps();
  auto parts = SameAsDevice();
  // 0x3D000 bytes are 244 blocks of 0x400. The signing has to follow the fill, because assigning
  // the pattern replaces the whole image and would wipe out a signature put in earlier.
  parts.firmware = testing::Pattern(0x3D000, 77);
  testing::SignFirmware(parts.firmware, 8);
  UsePackage(testing::BuildPackage(8, parts));
  // The other parts equal the device's, so this fault in the firmware area is the only thing that
  // can fail the job.
  device_->BadWrite(AREA_FIRMWARE, 0x08010000, 1000);
  RunWorker();
  EXPECT_EQ(Field(IDC_RESULT_FW), txt::kVerifyError);
  ExpectOnlyFailureMessage(txt::kWriteFailed);

  device_->ClearFaults();
  // Sets the package, the path and the ready flag again, as opening the file a second time would.
  UsePackage(testing::BuildPackage(8, parts));
  RunWorker();
  EXPECT_EQ(Field(IDC_RESULT_FW), txt::kUpdated);
  const auto messages = port_.Messages();
  // The messages add up over both jobs: index 0 is the first job's failure, index 1 the second
  // job's success.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].text, txt::kFirmwareUpdated);
}

TEST_F(UpdateWindowTest, ARefusedPackageKeepsTheFieldsAndSaysWhyOnTheStatus) {
  struct Case {
    const char* what;
    bool remove_file;
    std::size_t keep;  // bytes of the package kept; 0: all
    std::string_view status;
  } cases[] = {
      {"truncated in the database", false, 0x500000 + 0x400, txt::kPackageTruncated},
      {"the file gone", true, 0, txt::kFileOpenError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connect(8);
    TakeDumps();
    auto package = testing::BuildPackage(8, NewParts(0x800, 0x800, 0x2000));
    // Cuts the package inside the database, so the components before it are complete and the job
    // must still refuse the whole package. A `keep` of 0 leaves the size alone.
    if (c.keep) package.resize(c.keep);
    port_.SetText(IDC_RESULT_FW, "before");
    const std::string path = UsePackage(package);
    // Removed only after UsePackage, so the window still holds the path and the ready flag of a
    // file that is no longer there.
    if (c.remove_file) std::filesystem::remove(path);
    RunWorker();
    // The refusal comes before the job's first command: even the components that are whole in the
    // truncated package are not written.
    EXPECT_EQ(device_->CommandCount(), 0);
    EXPECT_EQ(port_.Status(0).text, c.status);
    EXPECT_EQ(Field(IDC_RESULT_FW), "before");
    EXPECT_TRUE(port_.Messages().empty());
    backend_->Detach(0);
  }
}

TEST_F(UpdateWindowTest, SecondUploadWhileAWorkerRunsDoesNothing) {
  Connect(8);
  TakeDumps();
  auto parts = SameAsDevice();
  parts.voice = testing::Pattern(0x800, 8);
  UsePackage(testing::BuildPackage(8, parts));
  window_.m_bVerify = 0;
  // Armed before the click, so WaitHeld returns with the worker stopped in the middle of a write.
  // The checks that follow then cannot race with the job's end.
  device_->HoldNextWrite();
  OnUpload(window_);
  device_->WaitHeld();
  EXPECT_TRUE(window_.m_bWorkerRunning.load());
  // Both ways to start a job are tried while one runs: the worker's start function, which returns
  // false, and the button's handler.
  EXPECT_FALSE(StartUpdateWorker(window_, 0));
  OnUpload(window_);
  // Must come before the wait below, because the held write would otherwise keep the worker
  // running until the deadline.
  device_->Release();
  // A limit of 30 seconds turns a worker that hangs into a failed check instead of an endless
  // loop.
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

TEST_F(UpdateWindowTest, UploadNeedsAFileForTheFullUpdate) {
  Connect(8);
  TakeDumps();
  // The package is marked ready and only the path is empty, so it is the missing file that stops
  // the upload.
  window_.m_bPackageReady = 1;
  window_.m_strFilePath.clear();
  OnUpload(window_);
  EXPECT_FALSE(window_.m_bWorkerRunning.load());
  // A started job disables this box, as the test before shows, so its being enabled is a second
  // sign that none began.
  EXPECT_TRUE(port_.Control(IDC_CHECK_VERIFY).enabled);
}

TEST_F(UpdateWindowTest, UploadButtonStaysOffForAFullUpdateWithoutFile) {
  Connect(8);
  window_.m_nJob = JOB_VOICE;
  window_.m_strFilePath.clear();
  // Everything is switched off first, so whatever is enabled afterwards was enabled by
  // EnableDataControls.
  DisableDataControls(port_);
  EnableDataControls(window_);
  EXPECT_FALSE(port_.Control(IDC_UPLOAD).enabled);
  EXPECT_TRUE(port_.Control(IDC_OPEN_PACKAGE).enabled);
  EXPECT_FALSE(port_.Control(IDC_SERVER_DOWNLOAD).enabled);
  EXPECT_FALSE(port_.Control(IDC_VOICE_LIST).enabled);
  // No file is given in between: with the menu chosen instead of the full update, the empty path
  // no longer keeps the upload button off.
  port_.ClickRadio(IDC_RADIO_MENU);
  EnableDataControls(window_);
  EXPECT_TRUE(port_.Control(IDC_UPLOAD).enabled);
}

}  // namespace
}  // namespace velmora
