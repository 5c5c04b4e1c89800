/*
 * Runs ProgramVoice with its device or its file taken away and checks the code it returns, then
 * the text ResultCodeText gives for that code. SetUp provides both beforehand: a connected model 8
 * device and a 0x800-byte voice file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "device/device_identity.h"
#include "device/result_codes.h"
#include "device/scsi_device.h"
#include "engine/job_context.h"
#include "engine/program_routines.h"
#include "engine/update_fixture.h"
#include "res/texts.h"

namespace velmora {
namespace {

class RunJobTest : public testing::UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    Connect(8);
    file_ = (work_->path() / "voice.bin").string();
    testing::WriteFileBytes(file_, testing::Pattern(0x800, 1));
  }
  std::string file_;
};

TEST_F(RunJobTest, FailureCodesBecomeTheStatusText) {
  struct Case {
    const char* what;
    std::function<void()> fault;
    int code;
    std::string_view text;
  } cases[] = {
      {"device gone", [this] { backend_->Detach(0); }, kCodeReadFailed, txt::kConnectionError},
      {"file missing", [this] { std::filesystem::remove(file_); }, kCodeFileNotOpened,
       txt::kFileOpenError},
  };
  // The faults add up, since nothing is restored between cases: the drive is still detached when
  // the file is removed, so the second case also shows that a missing file is reported ahead of a
  // lost device.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.fault();
    const CancelToken cancel;
    JobContext job{*session_, NoObserver(), cancel, false, {}, {}};
    CScsiDevice device = session_->MakeDevice();
    (void)device.Open();  // a case's device may be gone: the routine then fails
    bool touched = false;
    EXPECT_EQ(ProgramVoice(job, file_, device, &touched), c.code);
    EXPECT_EQ(ResultCodeText(c.code), c.text);
  }
}

}  // namespace
}  // namespace velmora
