// Several virtual devices in one run of velmora-cli: scan --all, update --all
// from a file and from a real HTTP server on 127.0.0.1, and the station mode
// with devices that arrive and leave while it runs.
#include <gtest/gtest.h>
#ifndef _WIN32
#endif

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/loopback_http_server.h"
#include "res/engine_texts.h"
#include "support/test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::RunProgram;
using testing::TempDir;

// The JSON objects of an array, one string each (the outputs nest no arrays of objects).
std::vector<std::string> Objects(const std::string& json) {
  std::vector<std::string> objects;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < json.size(); ++i) {
    if (json[i] == '{' && depth++ == 0) start = i;
    if (json[i] == '}' && --depth == 0) objects.push_back(json.substr(start, i - start + 1));
  }
  return objects;
}

bool Has(const std::string& text, const std::string& fragment) {
  return text.find(fragment) != std::string::npos;
}

class MultiDeviceCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(VELMORA_PKG_PATH).empty()) GTEST_SKIP() << "velmora-pkg is not built";
  }

  std::string Build(int model, std::vector<std::string> versions) {
    TempDir out;
    std::vector<std::string> args{"build", "--model", std::to_string(model), "--out", out.str(),
                                  "--seed", "9", "--voice-length", "16384", "--db-length", "20000"};
    args.insert(args.end(), versions.begin(), versions.end());
    const auto built = RunProgram(VELMORA_PKG_PATH, args);
    EXPECT_EQ(built.exit_code, 0) << built.err;
    for (const auto& entry : fs::directory_iterator(out.path())) {
      const fs::path kept = packages_.path() / entry.path().filename();
      fs::copy_file(entry.path(), kept);
      return kept.string();
    }
    ADD_FAILURE() << "no package written";
    return {};
  }

  // Drive 0: model 8; drive 1: model 3; both kept in image folders.
  std::vector<std::string> TwoModels() {
    return {"--simulate", "8,drive=0,image=" + images_.str() + "/a", "--simulate",
            "3,drive=1,image=" + images_.str() + "/b", "--work-dir", work_.str()};
  }

  testing::CommandResult Cli(std::vector<std::string> devices, std::vector<std::string> args) {
    devices.insert(devices.end(), args.begin(), args.end());
    return RunProgram(VELMORA_CLI_PATH, devices);
  }

  TempDir packages_, images_, work_;
};

TEST_F(MultiDeviceCliTest, ScanAllListsEveryDeviceAndDrivePicksOne) {
  const auto all = Cli(TwoModels(), {"--json", "scan", "--all"});
  ASSERT_EQ(all.exit_code, 0) << all.err;
  const auto objects = Objects(all.out);
  ASSERT_EQ(objects.size(), 2u) << all.out;
  EXPECT_TRUE(all.out.front() == '[') << all.out;
  EXPECT_TRUE(Has(objects[0], "\"drive\":0") && Has(objects[0], "\"model\":8")) << objects[0];
  EXPECT_TRUE(Has(objects[1], "\"drive\":1") && Has(objects[1], "\"model\":3")) << objects[1];

  const auto one = Cli(TwoModels(), {"--json", "--drive", "1", "scan"});
  EXPECT_EQ(one.exit_code, 0) << one.err;
  EXPECT_TRUE(Has(one.out, "\"drive\":1,\"model\":3")) << one.out;
  const auto none = Cli(TwoModels(), {"--drive", "5", "scan"});
  EXPECT_EQ(none.exit_code, 3) << none.out;
  EXPECT_TRUE(Has(none.out, "No device found.")) << none.out;

  // info --all reads both at once, each into its own folder.
  const auto info = Cli(TwoModels(), {"--json", "info", "--all"});
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_EQ(Objects(info.out).size(), 2u) << info.out;
  EXPECT_TRUE(fs::is_directory(work_.path() / "drive-0"));
  EXPECT_TRUE(fs::is_directory(work_.path() / "drive-1"));
}

TEST_F(MultiDeviceCliTest, UpdateAllFromAFileUpdatesItsModelAndSkipsTheOther) {
  const std::string package = Build(8, {"--fw-version", "0301", "--voice-version", "0007",
                                        "--db-version", "230301", "--sig-version", "0005"});
  const auto run = Cli(TwoModels(), {"--json", "update", "--all", package});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  const auto objects = Objects(run.out);
  ASSERT_EQ(objects.size(), 2u) << run.out;
  EXPECT_TRUE(Has(objects[0], "\"drive\":0") && Has(objects[0], "\"skipped\":false") &&
              Has(objects[0], "\"firmware\":\"Обновлено\""))
      << objects[0];
  EXPECT_TRUE(Has(objects[1], "\"drive\":1") && Has(objects[1], "\"skipped\":true") &&
              Has(objects[1], "package is for another model"))
      << objects[1];
  // Plain progress lines name their drive.
  EXPECT_TRUE(Has(run.err, "drive 0: ")) << run.err;
  EXPECT_TRUE(fs::is_directory(work_.path() / "drive-0"));

  const auto after = Cli(TwoModels(), {"--json", "--drive", "0", "info"});
  EXPECT_TRUE(Has(after.out, "\"firmware\":\"v03.01\"")) << after.out;
  // Again: the updated one has nothing to do, the other still takes no part.
  const auto again = Cli(TwoModels(), {"update", "--all", package});
  EXPECT_EQ(again.exit_code, 2) << again.out << again.err;

  // A package for neither model: nobody takes part.
  const std::string other = Build(1, {"--fw-version", "0200"});
  const auto nobody = Cli(TwoModels(), {"update", "--all", other});
  EXPECT_EQ(nobody.exit_code, 3) << nobody.out << nobody.err;
  EXPECT_TRUE(Has(nobody.out, "Skipped:   package is for another model")) << nobody.out;
}

TEST_F(MultiDeviceCliTest, UpdateAllFromTheServerDownloadsEachModelOnce) {
  const std::string model8 = Build(8, {"--fw-version", "0301", "--voice-version", "0007",
                                       "--db-version", "230301", "--sig-version", "0005"});
  const std::string model3 =
      Build(3, {"--fw-version", "0238", "--voice-version", "0305", "--db-version", "220115"});
  TempDir tree;
  const auto published = RunProgram(
      VELMORA_PKG_PATH, {"publish", "--out", tree.str(), "--date", "21-07-2023", model8, model3});
  ASSERT_EQ(published.exit_code, 0) << published.err;
  testing::LoopbackHttpServer server;
  std::map<std::string, std::string> archives;
  for (const auto& e : fs::recursive_directory_iterator(tree.path())) {
    if (!e.is_regular_file()) continue;
    const auto bytes = testing::ReadFileBytes(e.path());
    const std::string path = "/" + fs::relative(e.path(), tree.path()).generic_string();
    server.SetFile(path, std::string(bytes.begin(), bytes.end()));
  }
  // Two devices of model 8 share one download.
  std::vector<std::string> devices = TwoModels();
  devices.insert(devices.end(), {"--simulate", "8,drive=2"});
  const auto run = Cli(devices, {"--json", "update", "--all", "--server", "--server-host",
                                 server.HostAndPort()});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  const auto objects = Objects(run.out);
  ASSERT_EQ(objects.size(), 3u) << run.out;
  for (const auto& object : objects) {
    EXPECT_TRUE(Has(object, "\"firmware\":\"Обновлено\"")) << object;
  }
  EXPECT_EQ(server.CountOf("/wp-content/db/21-07-2023/BrisalS_21072023.zip"), 1);
  EXPECT_EQ(server.CountOf("/wp-content/db/21-07-2023/Dravo_21072023.zip"), 1);
  // The staging of both models is gone when the run ends.
  EXPECT_FALSE(fs::exists(work_.path() / "update"));
  const auto after = Cli(TwoModels(), {"--json", "--drive", "1", "info"});
  EXPECT_TRUE(Has(after.out, "\"firmware\":\"v02.38\"")) << after.out;
}

// Three devices arrive while the station waits, at 1, 2 and 4 s; the one on
// drive 1 is pulled while it is being written. Each ends with a line of its
// own: a true failure for the pulled one, success for the others.
TEST_F(MultiDeviceCliTest, WatchUpdatesArrivalsAndTellsTheTruthAboutOneThatLeft) {
  const std::string package = Build(1, {"--fw-version", "0200"});
  // 5 ms a command keeps the three jobs overlapping. Drive 1 is pulled by a
  // command count, not a clock: its 120th command falls halfway through the
  // firmware write however slow the machine is.
  const std::string slow = "1,latency-us=5000,fw=0300,";
  const auto run =
      Cli({"--simulate", slow + "drive=0,arrive=1", "--simulate",
           slow + "drive=1,arrive=2,unplug-after=120", "--simulate", slow + "drive=2,arrive=4",
           "--work-dir", work_.str()},
          {"--json", "watch", "--update", package, "--count", "3", "--timeout", "60"});
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  std::map<int, std::string> lines;
  std::istringstream out(run.out);
  for (std::string line; std::getline(out, line);) {
    for (int drive = 0; drive < 3; ++drive) {
      if (Has(line, "{\"drive\":" + std::to_string(drive) + ",")) lines[drive] = line;
    }
  }
  ASSERT_EQ(lines.size(), 3u) << run.out << run.err;
  EXPECT_TRUE(Has(lines[0], "\"result\":\"updated\"")) << lines[0];
  EXPECT_TRUE(Has(lines[2], "\"result\":\"updated\"")) << lines[2];
  EXPECT_TRUE(Has(lines[0], "\"after\":{\"firmware\":\"v02.00\"")) << lines[0];
  EXPECT_TRUE(Has(lines[1], "\"result\":\"failed")) << lines[1];
  EXPECT_TRUE(Has(lines[1], "\"touched\":[\"firmware\"]")) << lines[1];
  EXPECT_TRUE(Has(lines[1], "\"written\":[]")) << lines[1];
  EXPECT_TRUE(Has(lines[1], "\"after\":null")) << lines[1];
}

TEST_F(MultiDeviceCliTest, WatchTakesADeviceOncePerPlugging) {
  // Without a package it identifies; a device that stays is not taken again,
  // so the run ends on its timeout with one line.
  const auto run = Cli({"--simulate", "1,drive=3,arrive=0.5", "--work-dir", work_.str()},
                       {"watch", "--timeout", "3"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  std::istringstream out(run.out);
  int count = 0;
  for (std::string line; std::getline(out, line);) {
    if (Has(line, "drive 3 ")) {
      ++count;
      EXPECT_TRUE(Has(line, "identified")) << line;
    }
  }
  EXPECT_EQ(count, 1) << run.out;

  // Nobody arrives: nothing took part.
  const auto empty = Cli({"--simulate", "1,drive=3,arrive=100", "--work-dir", work_.str()},
                         {"watch", "--timeout", "1.5"});
  EXPECT_EQ(empty.exit_code, 3) << empty.out << empty.err;
}

// Ctrl+C is a console event on Windows, sent only within one console; these
// tests send SIGINT.
#ifndef _WIN32
// Runs velmora-cli and presses Ctrl+C `presses` times once stderr shows
// `trigger`; collects what it printed.
testing::CommandResult RunWithPresses(const std::vector<std::string>& args,
                                      const std::string& trigger, int presses) {
  return testing::RunProgramPressingCtrlC(VELMORA_CLI_PATH, args, trigger, presses);
}

// Ctrl+C in the station while drive 0 is written and drive 1 is yet to come:
// once, nothing new is taken and the running job ends as it would; three
// times, the job stops at a block boundary and says so truthfully.
TEST_F(MultiDeviceCliTest, WatchCtrlCStopsTakingThenWarnsThenStops) {
  const std::string package = Build(1, {"--fw-version", "0200"});
  const std::vector<std::string> args{"--simulate", "1,latency-us=20000,drive=0",
                                      "--simulate", "1,drive=1,arrive=3",
                                      "--work-dir", work_.str(),
                                      "--json",     "watch",
                                      "--update",   package};
  const std::string writing = "drive 0: Firmware:  Обновляется..";

  const auto once = RunWithPresses(args, writing, 1);
  EXPECT_EQ(once.exit_code, 0) << once.out << once.err;
  EXPECT_TRUE(Has(once.err, "taking no new devices")) << once.err;
  EXPECT_TRUE(Has(once.out, "{\"drive\":0,") && Has(once.out, "\"result\":\"updated\""))
      << once.out;
  EXPECT_FALSE(Has(once.out, "{\"drive\":1,")) << once.out;

  const auto thrice = RunWithPresses(args, writing, 3);
  EXPECT_EQ(thrice.exit_code, 1) << thrice.out << thrice.err;
  EXPECT_TRUE(Has(thrice.err, "being written: drive 0. Stopping now may leave them partly"))
      << thrice.err;
  EXPECT_TRUE(Has(thrice.out, std::string("\"result\":\"failed: ") +
                                  std::string(txt::kJobStopped)))
      << thrice.out;
  EXPECT_TRUE(Has(thrice.out, "\"touched\":[\"firmware\"]")) << thrice.out;
  EXPECT_TRUE(Has(thrice.out, "\"written\":[]")) << thrice.out;
}

#endif  // _WIN32

}  // namespace
}  // namespace velmora
