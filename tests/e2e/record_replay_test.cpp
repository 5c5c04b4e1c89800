// velmora-cli --record, then the same job against --simulate replay=FILE:
// the output is the same, byte for byte; another job ends at the first
// command that differs; velmora-pkg replay-info summarises what was kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <regex>
#include <string>
#include <vector>

#include "device/recording_format.h"
#include "support/test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::RunProgram;
using testing::TempDir;

// Replaces each occurrence of from, left to right. The position moves past the inserted text, so a
// replacement that contains from is not searched again. from must not be empty, because an empty
// string is found at every position and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Each test records a run with Cli and then plays the file back through Cli, or hands it to
// velmora-pkg. The packages, the recordings and one work folder for each run belong to the fixture
// and last as long as the test.
class RecordReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test starts a program with an
    // empty path.
    if (std::string(VELMORA_PKG_PATH).empty()) GTEST_SKIP() << "velmora-pkg is not built";
  }

  // A package of the given firmware version for model 8, in a folder of its own.
  std::string Package(const std::string& fw_version) {
    // One folder for each version: the loop below returns the first entry it meets, which is the
    // right package only while the folder holds nothing else.
    const fs::path folder = packages_.path() / fw_version;
    fs::create_directories(folder);
    const auto built =
        RunProgram(VELMORA_PKG_PATH,
                   {"build", "--model", "8", "--out", folder.string(), "--seed", "9",
                    "--fw-version", fw_version, "--voice-version", "0007", "--db-version", "230301",
                    "--sig-version", "0005", "--voice-length", "16384", "--db-length", "20000"});
    EXPECT_EQ(built.exit_code, 0) << built.err;
    for (const auto& entry : fs::directory_iterator(folder)) return entry.path().string();
    return {};
  }

  // velmora-cli in a work folder of its own; "<WORK>" in the output stands for it.
  testing::CommandResult Cli(const std::string& simulate, const std::vector<std::string>& job,
                             const std::string& record = {}) {
    // A new folder for each call keeps files left by one run, such as backups, from changing the
    // output of the next. The list leaves its elements in place, so the reference stays good as
    // more are added.
    TempDir& work = works_.emplace_back();
    std::vector<std::string> args{"--simulate", simulate, "--work-dir", work.str()};
    if (!record.empty()) args.insert(args.end(), {"--record", record});
    args.insert(args.end(), job.begin(), job.end());
    auto result = RunProgram(VELMORA_CLI_PATH, args);
    // The recorded run and its replay have different work folders, so their texts can be equal
    // only once both paths are replaced by the same mark.
    result.out = Replace(result.out, work.str(), "<WORK>");
    result.err = Replace(result.err, work.str(), "<WORK>");
    return result;
  }

  TempDir packages_, files_;
  std::list<TempDir> works_;
};

// Runs each job on a virtual device with recording on, then on the recording alone, and compares
// the exit code and both streams.
TEST_F(RecordReplayTest, AReplayGivesTheSameOutputAsTheRecordedRun) {
  struct Case {
    std::string name;
    std::string device;
    std::vector<std::string> job;
  };
  // The name also becomes the recording's file name, so it must be unique and valid as one. The
  // unreadable block is there to show that a failure is replayed like any other answer.
  const std::vector<Case> cases{
      {"scan", "8,fw=0301", {"scan"}},
      {"info with an unreadable block", "8,fail-read=1:0x410000", {"--json", "info"}},
      {"update", "8", {"update", Package("0301")}},
      {"erase", "1", {"--json", "erase", "--yes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (files_.path() / (c.name + ".vrec")).string();
    const auto recorded = Cli(c.device, c.job, file);
    const auto replayed = Cli("replay=" + file, c.job);
    // Compared with the recorded run and not with 0, so a job that ends in an error can be a case
    // too.
    EXPECT_EQ(replayed.exit_code, recorded.exit_code) << replayed.err;
    EXPECT_EQ(replayed.out, recorded.out);
    EXPECT_EQ(replayed.err, recorded.err);
    // Two empty outputs would also be equal, so this makes sure that the comparison above had
    // something to compare.
    EXPECT_FALSE(recorded.out.empty());

    // What the file costs over the data it keeps: at most 10 %.
    const auto loaded_recording = LoadRecording(file);
    // Must be fatal: the value is dereferenced on the next line and exists only if loading
    // succeeded.
    ASSERT_TRUE(loaded_recording) << loaded_recording.error();
    const Recording& recording = *loaded_recording;
    EXPECT_TRUE(recording.complete);
    std::uint64_t transferred = 0;
    for (const auto& command : recording.commands) transferred += command.data.size();
    // Integer arithmetic, rounded down: for 67584 bytes transferred the file may take up to 74342.
    EXPECT_LE(fs::file_size(file), transferred * 11 / 10) << transferred << " bytes transferred";
  }
}

TEST_F(RecordReplayTest, AReplayOfAnotherJobEndsAtTheFirstDifference) {
  // The scan is recorded as a single command. The info job gets past that one and fails on its
  // second, where the recording has already ended.
  const std::string scan = (files_.path() / "scan.vrec").string();
  ASSERT_EQ(Cli("8", {"scan"}, scan).exit_code, 0);
  const auto info = Cli("replay=" + scan, {"info"});
  EXPECT_EQ(info.exit_code, 1);
  EXPECT_EQ(info.out, "");
  EXPECT_EQ(info.err,
            "velmora-cli: recording does not match at command 2: expected the end of the "
            "recording (1 command), got read firmware 0x08000000 receiving data\n");

  // Here both jobs are updates and differ only in the firmware version of the package, so the
  // mismatch comes inside the job, at a write to the firmware.
  const std::string update = (files_.path() / "update.vrec").string();
  ASSERT_EQ(Cli("8", {"update", Package("0301")}, update).exit_code, 0);
  const auto other = Cli("replay=" + update, {"update", Package("0302")});
  EXPECT_EQ(other.exit_code, 1);
  // The command number and addresses are left open, as they depend on the package. The message
  // must be a whole line and the last one, but other lines may come before it.
  EXPECT_TRUE(std::regex_search(
      other.err,
      std::regex("(^|\n)velmora-cli: recording does not match at command [0-9]+: expected "
                 "write firmware 0x[0-9A-F]{8} [a-z0-9 =]+, got write firmware "
                 "0x[0-9A-F]{8} [a-z0-9 =]+\n$",
                 std::regex::icase)))
      << other.err;
}

TEST_F(RecordReplayTest, ARecordingThatCannotBeWrittenLeavesTheJobAlone) {
  const auto plain = Cli("8", {"--json", "scan"});
  // The folder is never created, so the file can be neither written here nor opened for the replay
  // below.
  const std::string missing = (files_.path() / "no-such-folder" / "x.vrec").string();
  const auto recorded = Cli("8", {"--json", "scan"}, missing);
  EXPECT_EQ(recorded.exit_code, 0);
  EXPECT_EQ(recorded.out, plain.out);
  EXPECT_EQ(recorded.err, "velmora-cli: no recording: cannot create " + missing +
                              ": No such file or directory; the job runs unrecorded\n");

  // A replay has no device without its file, so the same path that only gave a warning above now
  // stops the program, with 64 and not the 1 of a mismatch.
  const auto no_file = Cli("replay=" + missing, {"scan"});
  EXPECT_EQ(no_file.exit_code, 64);
  EXPECT_EQ(no_file.err,
            "velmora-cli: --simulate: cannot open " + missing + ": No such file or directory\n");
}

TEST_F(RecordReplayTest, ReplayInfoSummarisesARecording) {
  const fs::path fixture = fs::path(VELMORA_SOURCE_DIR) / "tests/sim/recordings/model1-info.vrec";
  const auto info = RunProgram(VELMORA_PKG_PATH, {"replay-info", fixture.string()});
  EXPECT_EQ(info.exit_code, 0) << info.err;
  // The recording is a fixed file, so the whole summary can be compared. The counts add up: 1
  // identify and 65 reads make the 66 commands.
  EXPECT_EQ(info.out, "Recording: " + fixture.string() +
                          "\n"
                          "Format:    1, written by velmora-cli 6.10 at 2026-12-15 22:43:37 UTC\n"
                          "Model:     1 ORLA on drive 0\n"
                          "Commands:  66\n"
                          "Identify:  1\n"
                          "Reads:     65\n"
                          "Writes:    0\n"
                          "Failures:  1\n"
                          "Time:      7.7 ms (1.0 ms in the device)\n"
                          "Data:      67584 bytes, 66455 bytes in the file\n"
                          "Complete:  yes\n");

  // A session whose program was killed: what it holds, and that its end is missing.
  auto bytes = testing::ReadFileBytes(fixture);
  // Dropping the last 8 bytes leaves the recording without its end. The result goes to a new file,
  // so the fixture in the source tree stays as it is.
  bytes.resize(bytes.size() - 8);
  const fs::path cut = files_.path() / "cut.vrec";
  testing::WriteFileBytes(cut, bytes);
  const auto cut_info = RunProgram(VELMORA_PKG_PATH, {"replay-info", cut.string()});
  EXPECT_EQ(cut_info.exit_code, 1);
  EXPECT_NE(cut_info.out.find("Complete:  no: the recording stops"), std::string::npos)
      << cut_info.out;

  // The program itself serves as a file that exists but has another format, so the error comes
  // from its content and not from opening it.
  const auto not_one = RunProgram(VELMORA_PKG_PATH, {"replay-info", VELMORA_CLI_PATH});
  EXPECT_EQ(not_one.exit_code, 1);
  EXPECT_EQ(not_one.out, "");
  EXPECT_NE(not_one.err.find("is not a recording"), std::string::npos) << not_one.err;
}

}  // namespace
}  // namespace velmora
