// What the command line says must be what happened: Ctrl+C before the first
// write writes nothing, a dry run and the update agree component by
// component whatever else differs, and every failure still prints its JSON.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "versions/sha256.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::CommandResult;
using testing::RunProgram;
using testing::TempDir;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class JobTruthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(VELMORA_PKG_PATH).empty()) GTEST_SKIP() << "velmora-pkg is not built";
  }

  std::string Image(const std::string& name) const { return images_.str() + "/" + name; }

  std::vector<std::string> Args(const std::string& spec, std::vector<std::string> args) const {
    std::vector<std::string> all{"--simulate", spec, "--work-dir", work_.str()};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  CommandResult Cli(const std::string& spec, std::vector<std::string> args) const {
    return RunProgram(VELMORA_CLI_PATH, Args(spec, std::move(args)));
  }

  std::vector<std::string> Hashes(const std::string& name) const {
    std::vector<std::string> hashes;
    for (const char* memory : {"firmware.bin", "data.bin", "settings.bin"}) {
      hashes.push_back(Sha256OfFile(Image(name) + "/" + memory).value_or("missing"));
    }
    return hashes;
  }

  TempDir images_, work_, packages_;
};

#ifndef _WIN32
// What runs left in the work folder's folders of passing files: session
// folders, and backups (half-made ones included, which are hidden).
std::vector<std::string> PassingFilesLeft(const fs::path& work) {
  std::vector<std::string> left;
  for (const char* folder : {"sessions", "backups"}) {
    if (!fs::exists(work / folder)) continue;
    for (const auto& entry : fs::directory_iterator(work / folder)) {
      left.push_back(std::string(folder) + "/" + entry.path().filename().string());
    }
  }
  return left;
}

TEST_F(JobTruthTest, CtrlCWhileAJobStillReadsEndsItWithNothingWritten) {
  struct Case {
    const char* job;
    std::string spec;
    std::vector<std::string> prepare;  // run first, without latency
    std::vector<std::string> args;
  };
  // The reads before the first write take many seconds at this latency;
  // Ctrl+C comes 2.5 s in, time enough for a program started on a loaded
  // machine to have set up its handling of Ctrl+C.
  const std::vector<Case> cases = {
      {"erase", "2,image=" + Image("erase"), {"info"}, {"erase", "--yes"}},
      {"menu write", "8,image=" + Image("menu"), {"menu", "show"}, {"menu", "write"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    ASSERT_EQ(Cli(c.spec, c.prepare).exit_code, 0);
    const auto before = Hashes(fs::path(c.spec.substr(c.spec.rfind('/') + 1)).string());
    const std::string name = c.spec.substr(c.spec.rfind('/') + 1);
    const auto run = testing::RunProgramPressingCtrlCAfter(
        VELMORA_CLI_PATH, Args(c.spec + ",latency-us=3000", c.args), 2500, 1);
    EXPECT_EQ(run.exit_code, 130) << run.out << run.err;
    EXPECT_TRUE(Has(run.err, "nothing was written")) << run.err;
    EXPECT_FALSE(Has(run.err, "being written")) << run.err;
    EXPECT_EQ(Hashes(name), before);
    // The program returned: its session folder went with it, and the backup
    // it was taking was not left half made.
    EXPECT_EQ(PassingFilesLeft(work_.path()), std::vector<std::string>());
  }
  // A stopped job left no backup that looks like one.
  const auto listed = Cli("8,image=" + Image("menu"), {"--json", "backups"});
  EXPECT_EQ(listed.out, "[]\n");
}
#endif

#ifndef _WIN32
TEST_F(JobTruthTest, AReadOnlyWorkFolderServesWhatOnlyReadsAndSaysWhyTheRestFails) {
  // Root may write anywhere: the folder is then another user's own, and the
  // programs run as that user.
  const bool root = ::geteuid() == 0;
  // Outside the test's private folder, which another user could not enter.
  const fs::path folder =
      fs::temp_directory_path() / ("velmora-read-only-" + std::to_string(::getpid()));
  fs::create_directory(folder);
  std::vector<std::string> prefix;
  if (root) {
    if (::chown(folder.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot hand the folder on";
    prefix = {"/sbin/runuser", "-u", "nobody", "--"};
    if (!fs::exists(prefix[0])) GTEST_SKIP() << "no runuser";
  }
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  auto run = [&](std::vector<std::string> args) {
    std::vector<std::string> all = prefix;
    all.push_back(VELMORA_CLI_PATH);
    all.insert(all.end(), {"--simulate", "8", "--work-dir", folder.string()});
    all.insert(all.end(), args.begin(), args.end());
    const std::string program = all.front();
    all.erase(all.begin());
    return RunProgram(program, all);
  };
  const auto listed = run({"backups"});
  EXPECT_EQ(listed.exit_code, 0) << listed.out << listed.err;
  const auto info = run({"info"});
  EXPECT_EQ(info.exit_code, 1) << info.out << info.err;
  EXPECT_TRUE(Has(info.err, "cannot be used")) << info.err;
  EXPECT_TRUE(Has(info.err, "Permission denied")) << info.err;
  fs::permissions(folder, fs::perms::owner_all);
  fs::remove_all(folder);
}
#endif

TEST_F(JobTruthTest, DryRunAndUpdateAgreeOnEveryComponentWhateverElseDiffers) {
  // Device and package share the seed: a component differs only where its
  // version does. One component differs at a time, each of the model's.
  struct Versions {
    std::string fw, voice, db, sig;
  };
  struct Model {
    int code;
    Versions device;
    std::vector<std::string> components;
  };
  const Model models[] = {
      {3, {"0240", "0007", "230301", ""}, {"firmware", "voice", "database"}},
      {8, {"0301", "0007", "230301", "0005"}, {"firmware", "voice", "database", "signature"}},
      {17, {"0301", "0007", "230301", ""}, {"firmware", "voice", "database"}},
  };
  for (const Model& model : models) {
    for (const std::string& differing : model.components) {
      SCOPED_TRACE(std::to_string(model.code) + " " + differing);
      Versions package = model.device;
      if (differing == "firmware") package.fw = model.code == 3 ? "0241" : "0302";
      if (differing == "voice") package.voice = "0008";
      if (differing == "database") package.db = "230302";
      if (differing == "signature") package.sig = "0006";
      TempDir out;
      std::vector<std::string> build{"build", "--model", std::to_string(model.code), "--out",
                                     out.str(), "--seed", "5", "--voice-length", "16384",
                                     "--db-length", "20000", "--fw-version", package.fw,
                                     "--voice-version", package.voice, "--db-version",
                                     package.db};
      if (!package.sig.empty()) build.insert(build.end(), {"--sig-version", package.sig});
      const auto built = RunProgram(VELMORA_PKG_PATH, build);
      ASSERT_EQ(built.exit_code, 0) << built.err;
      std::string file;
      for (const auto& entry : fs::directory_iterator(out.path())) file = entry.path().string();

      std::string spec = std::to_string(model.code) + ",seed=5,fw=" + model.device.fw +
                         ",voice=" + model.device.voice + ",db=" + model.device.db;
      if (!model.device.sig.empty()) spec += ",sig=" + model.device.sig;
      spec += ",image=" + Image(std::to_string(model.code) + differing);
      const auto dry = Cli(spec, {"--json", "update", "--dry-run", file});
      EXPECT_EQ(dry.exit_code, 0) << dry.out << dry.err;
      const auto update = Cli(spec, {"--json", "update", file});
      EXPECT_EQ(update.exit_code, 0) << update.out << update.err;
      for (const std::string& component : model.components) {
        const bool written = component == differing;
        EXPECT_EQ(Has(dry.out, "\"" + component + "\":{\"write\":true"), written)
            << component << "\n" << dry.out;
        EXPECT_EQ(Has(update.out, "\"" + component + "\":\"Обновлено\""), written)
            << component << "\n" << update.out;
        EXPECT_EQ(Has(update.out, "\"" + component + "\":\"Same\""), !written)
            << component << "\n" << update.out;
      }
    }
  }
}

TEST_F(JobTruthTest, EveryFailurePrintsItsJson) {
  const std::string device = "8,image=" + Image("json");
  ASSERT_EQ(Cli(device, {"info"}).exit_code, 0);
  struct Case {
    const char* what;
    std::string spec;
    std::vector<std::string> args;
    int exit_code;
  };
  // A work folder without Parameters.ini and with "backups" a file: the menu
  // write has nothing to write, the erase's backup cannot be written.
  testing::WriteFileBytes(work_.path() / "backups", {'x'});
  const std::vector<Case> cases = {
      {"erase stopped by a device that goes", "8,unplug-after=600", {"--no-backup", "erase", "--yes"}, 1},
      {"erase without its backup", device, {"erase", "--yes"}, 1},
      {"restore refused", device, {"restore", work_.str() + "/nowhere"}, 1},
      {"menu write without Parameters.ini", device, {"menu", "write"}, 1},
      {"watch without a device", "8,arrive=600", {"watch", "--timeout", "0.5"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{"--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = Cli(c.spec, args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    ASSERT_FALSE(run.out.empty()) << run.err;
    EXPECT_TRUE(run.out.front() == '{' || run.out.front() == '[') << run.out;
    EXPECT_EQ(run.out.back(), '\n');
  }

  // Bytes that are not UTF-8 in a name, and control characters in a
  // manifest: valid JSON, and nothing that steers a terminal.
  fs::remove(work_.path() / "backups");
  const fs::path odd = work_.path() / std::string("pkg\xFF.bin");
  testing::WriteFileBytes(odd, {1, 2, 3});
  const auto check = Cli(device, {"--json", "check", odd.string()});
  EXPECT_EQ(check.out.find('\xFF'), std::string::npos) << check.out;
  const fs::path bad = work_.path() / "backups" / "BRISAL_S-20260101-000000-000-d0";
  fs::create_directories(bad);
  std::ofstream(bad / "manifest.json") << "{\"format\": 1, \"model\": 8, \"drive\": 0, \"job\": \"\x1b[2J\xFF\"}";
  const auto json = Cli(device, {"--json", "backups"});
  EXPECT_EQ(json.out.find('\xFF'), std::string::npos) << json.out;
  EXPECT_EQ(json.out.find('\x1b'), std::string::npos) << json.out;
  const auto text = Cli(device, {"backups"});
  EXPECT_EQ(text.out.find('\x1b'), std::string::npos) << text.out;
}

}  // namespace
}  // namespace velmora
