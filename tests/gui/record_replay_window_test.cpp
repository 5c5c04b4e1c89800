// velmora-updater --record and --simulate replay=FILE, run as a user would
// start them: the window's identification is recorded in full, and a replay
// the window does not follow ends the program with the mismatch.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "device/protocol.h"
#include "device/recording_format.h"
#include "support/test_support.h"

namespace velmora {
namespace {

class UpdaterRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(VELMORA_UPDATER_PATH).empty()) GTEST_SKIP() << "the window is not built";
  }
  testing::CommandResult Updater(const std::vector<std::string>& args) {
    std::vector<std::string> all{"--work-dir", work_.str()};
    all.insert(all.end(), args.begin(), args.end());
    return testing::RunProgramWithEnv(VELMORA_UPDATER_PATH, all,
                                      {"QT_QPA_PLATFORM=offscreen", "HOME=" + work_.str()});
  }
  // The session folders the window left in the work folder.
  int SessionsLeft() const {
    const std::filesystem::path sessions = work_.path() / "sessions";
    if (!std::filesystem::exists(sessions)) return 0;
    return static_cast<int>(std::distance(std::filesystem::directory_iterator(sessions),
                                          std::filesystem::directory_iterator()));
  }
  testing::TempDir work_, files_;
};

TEST_F(UpdaterRecording, TheWindowsIdentificationIsRecorded) {
  const std::string file = files_.str() + "/window.vrec";
  const auto run =
      Updater({"--simulate", "1", "--record", file, "--screenshot", files_.str() + "/shots"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto loaded_recording = LoadRecording(file);
  ASSERT_TRUE(loaded_recording) << loaded_recording.error();
  Recording& recording = *loaded_recording;
  EXPECT_TRUE(recording.complete);
  EXPECT_EQ(recording.header.program, std::string("velmora-updater ") + VELMORA_VERSION);
  // The identify of the search, then the model-1 firmware memory block by
  // block; on a slow machine the search's once-a-second check that the device
  // is still there may follow.
  auto& commands = recording.commands;
  while (!commands.empty() && commands.back().cdb[0] == kOpIdentify) commands.pop_back();
  ASSERT_EQ(commands.size(), 65u);
  EXPECT_EQ(commands[0].cdb[0], kOpIdentify);
  EXPECT_EQ(DescribeCommand(recording.commands.back().cdb), "read firmware 0x0800FC00");
  // The window ended its threads and took its session folder with it.
  EXPECT_EQ(SessionsLeft(), 0);
}

TEST_F(UpdaterRecording, AReplayTheWindowDoesNotFollowEndsIt) {
  const std::string file = files_.str() + "/scan.vrec";
  const auto scan = testing::RunProgram(
      VELMORA_CLI_PATH, {"--simulate", "1", "--work-dir", work_.str(), "--record", file, "scan"});
  ASSERT_EQ(scan.exit_code, 0) << scan.err;
  // The scan sent identify alone; the window goes on to read the memory.
  const auto window = Updater({"--simulate", "replay=" + file});
  EXPECT_EQ(window.exit_code, 1);
  EXPECT_NE(window.err.find("velmora-updater: recording does not match at command 2: expected "
                            "the end of the recording (1 command), got read firmware 0x08000000 "
                            "receiving data\n"),
            std::string::npos)
      << window.err;
  EXPECT_EQ(SessionsLeft(), 0);
}

}  // namespace
}  // namespace velmora
