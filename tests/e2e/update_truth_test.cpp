// What velmora-cli reports after an update must be what the device holds:
// a database the new firmware looks for elsewhere, a device unplugged in the
// middle, a user who stops the job, a package folder of the user's own.
#include <gtest/gtest.h>
#ifndef _WIN32
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "res/engine_texts.h"
#include "res/texts.h"
#include "support/test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::RunProgram;
using testing::TempDir;

class UpdateTruthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(VELMORA_PKG_PATH).empty()) GTEST_SKIP() << "velmora-pkg is not built";
  }

  std::string Build(std::vector<std::string> args) {
    args.insert(args.begin(), {"build", "--out", packages_.str()});
    const auto built = RunProgram(VELMORA_PKG_PATH, args);
    EXPECT_EQ(built.exit_code, 0) << built.err;
    const auto name = built.out.substr(0, built.out.find('\n'));
    return name;
  }

  testing::CommandResult Cli(const std::string& spec, std::vector<std::string> args) {
    std::vector<std::string> all{"--simulate", spec, "--work-dir", work_.str()};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(VELMORA_CLI_PATH, all);
  }

  TempDir packages_, image_, work_;
};

// Firmware 02.38 of model 3 keeps its database at 0x410000, 02.10 at
// 0x300000: equal voice and database bytes do not make the move "Same".
TEST_F(UpdateTruthTest, DatabaseFollowsTheFirmwareThatMovesIt) {
  const std::string spec = "3,fw=0210,image=" + image_.str() + "/dev";
  const std::string package = Build({"--model", "3", "--fw-version", "0238", "--voice-version",
                                     "0006", "--db-version", "220115"});
  const auto update = Cli(spec, {"--json", "update", package});
  EXPECT_EQ(update.exit_code, 0) << update.out << update.err;
  EXPECT_NE(update.out.find(R"("firmware":"Обновлено","voice":"Same","database":"Обновлено")"),
            std::string::npos)
      << update.out;
  const auto info = Cli(spec, {"--json", "info"});
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_NE(info.out.find(R"("firmware":"v02.38")"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find(R"("database":"v1.0 220115")"), std::string::npos) << info.out;
}

// Unplugged during the voice pack, read-back off: only what was read back
// equal counts as written, and no success message stands beside the failure.
TEST_F(UpdateTruthTest, UnpluggedMidWriteReportsWhatWasWrittenAndWhatWasTouched) {
  const std::string package = Build({"--model", "8", "--seed", "9", "--fw-version", "0301"});
  // Identification takes 8449 commands, the firmware 488; the device goes in the voice pack.
  const auto r = Cli("8,unplug-after=9137", {"--json", "update", "--no-verify", package});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.out.find(R"("firmware":"Обновлено","voice":"Oшибка проверить")"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(R"("status":"Ошибка соединения!!","message":null)"), std::string::npos)
      << r.out;
  EXPECT_NE(
      r.out.find(R"("written":["firmware"],"touched":["firmware","voice","database","signature"])"),
      std::string::npos)
      << r.out;
  EXPECT_EQ(r.err.find(std::string(txt::kFirmwareUpdated).substr(0, 20)), std::string::npos)
      << r.err;
}

// A package the user keeps in a folder named "update" is the user's: an
// update from it leaves the folder and everything in it.
TEST_F(UpdateTruthTest, TheUsersUpdateFolderSurvivesALocalUpdate) {
  const std::string built = Build({"--model", "8", "--seed", "9"});
  fs::create_directory(work_.path() / "update");
  const fs::path kept = work_.path() / "update" / fs::path(built).filename();
  fs::copy_file(built, kept);
  testing::WriteFileBytes(work_.path() / "update" / "notes.txt", {'x'});
  const auto r = Cli("8", {"update", "--no-verify", kept.string()});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(work_.path() / "update" / "notes.txt"));
}

// A device pulled out while its firmware is written is a lost connection,
// with the whole-range read-back or without it: the status says so, and
// nothing is called written.
TEST_F(UpdateTruthTest, ADevicePulledMidWriteIsALostConnectionWithOrWithoutReadBack) {
  const std::string package = Build({"--model", "8", "--seed", "9", "--fw-version", "0301"});
  for (const bool verify : {true, false}) {
    std::vector<std::string> args{"--json", "update"};
    if (!verify) args.push_back("--no-verify");
    args.push_back(package);
    // Identification takes 8449 commands; the device goes within the firmware.
    const auto r = Cli("8,unplug-after=8700", args);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.out.find(R"("status":"Ошибка соединения!!")"), std::string::npos)
        << "verify " << verify << ": " << r.out;
    EXPECT_NE(r.out.find(R"("written":[])"), std::string::npos) << r.out;
  }
}

// Ctrl+C is a signal on Linux; on Windows it is a console event that only
// processes attached to the same console receive (see the README's list of
// the tests not run on Windows).
#ifndef _WIN32
// Runs velmora-cli, sends it `signals` SIGINTs once a tenth of its firmware
// is written, and collects what it printed. (The step's status comes before
// its first write: a press then stops a job that has written nothing.)
testing::CommandResult RunInterrupted(const std::vector<std::string>& args, int signals) {
  return testing::RunProgramPressingCtrlC(VELMORA_CLI_PATH, args,
                                          "Firmware:  Обновляется..\n\n10%\n", signals);
}

TEST_F(UpdateTruthTest, CtrlCDuringAWriteWarnsFirstAndStopsAtABlockOnTheSecond) {
  const std::string package = Build({"--model", "8", "--seed", "9", "--fw-version", "0301"});
  const std::vector<std::string> args{"--simulate", "8,latency-us=150", "--work-dir",  work_.str(),
                                      "--json",     "update",           "--no-verify", package};
  const auto once = RunInterrupted(args, 1);
  EXPECT_EQ(once.exit_code, 0) << once.err;
  EXPECT_NE(once.err.find("Press Ctrl+C again to stop at the next block"), std::string::npos)
      << once.err;
  EXPECT_NE(once.out.find(R"("written":["firmware","voice","database","signature"])"),
            std::string::npos)
      << once.out;

  const auto twice = RunInterrupted(args, 2);
  EXPECT_EQ(twice.exit_code, 1) << twice.err;
  EXPECT_NE(twice.err.find("stopping at the next block"), std::string::npos) << twice.err;
  EXPECT_NE(twice.out.find(std::string(R"("status":")") + std::string(txt::kJobStopped)),
            std::string::npos)
      << twice.out;
  EXPECT_NE(twice.out.find(R"("touched":["firmware")"), std::string::npos) << twice.out;
  EXPECT_EQ(twice.out.find(R"("written":["firmware","voice")"), std::string::npos) << twice.out;
}
#endif  // _WIN32

}  // namespace
}  // namespace velmora
