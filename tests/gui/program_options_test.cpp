// velmora-updater's command line, run as a user would start it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/test_support.h"

namespace velmora {
namespace {

class UpdaterOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(VELMORA_UPDATER_PATH).empty()) GTEST_SKIP() << "the window is not built";
  }
};

// A console without any display: help and version still answer.
TEST_F(UpdaterOptions, HelpAndVersionNeedNoDisplay) {
  const std::vector<std::string> no_display{"PATH=/usr/bin:/bin", "HOME=/nonexistent"};
  auto help = testing::RunProgramWithEnv(VELMORA_UPDATER_PATH, {"--help"}, no_display);
  EXPECT_EQ(help.exit_code, 0) << help.err;
  EXPECT_NE(help.out.find("--simulate <SPEC>"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--work-dir <DIR>"), std::string::npos) << help.out;
  auto version = testing::RunProgramWithEnv(VELMORA_UPDATER_PATH, {"--version"}, no_display);
  EXPECT_EQ(version.exit_code, 0) << version.err;
  EXPECT_EQ(version.out, std::string("velmora-updater ") + VELMORA_VERSION + "\n");
}

// A virtual device that cannot be built is a usage error, as on the command line.
TEST_F(UpdaterOptions, ASimulatedDeviceTheImageRefusesIsAUsageError) {
  testing::TempDir work, image;
  const std::string folder = image.str() + "/dev";
  ASSERT_EQ(testing::RunProgram(VELMORA_CLI_PATH, {"--work-dir", work.str(), "--simulate",
                                                   "8,image=" + folder, "scan"})
                .exit_code,
            0);
  const auto cli = testing::RunProgram(
      VELMORA_CLI_PATH, {"--work-dir", work.str(), "--simulate", "3,image=" + folder, "scan"});
  EXPECT_EQ(cli.exit_code, 64);
  const auto window = testing::RunProgramWithEnv(
      VELMORA_UPDATER_PATH, {"--work-dir", work.str(), "--simulate", "3,image=" + folder},
      {"QT_QPA_PLATFORM=offscreen", "HOME=" + work.str()});
  EXPECT_EQ(window.exit_code, 64) << window.err;
  EXPECT_NE(window.err.find("--simulate"), std::string::npos) << window.err;
}

TEST_F(UpdaterOptions, LangTakesRuOrEnAndNothingElse) {
  testing::TempDir work;
  const std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "HOME=" + work.str()};
  auto help = testing::RunProgramWithEnv(VELMORA_UPDATER_PATH, {"--help"}, env);
  EXPECT_NE(help.out.find("--lang <LANG>"), std::string::npos) << help.out;
  for (const char* wrong : {"de", "RU", ""}) {
    const auto run = testing::RunProgramWithEnv(VELMORA_UPDATER_PATH,
                                                {"--work-dir", work.str(), "--lang", wrong}, env);
    EXPECT_EQ(run.exit_code, 64) << wrong;
    EXPECT_NE(run.err.find("--lang"), std::string::npos) << run.err;
  }
}

// Without a display the window cannot open. Usage errors are answered
// first, as usage errors (64); then the program says how it can be run
// instead (a virtual X server, or the command line) and fails (1), whether no
// display is named at all or the one named does not answer. Qt's own
// options still reach Qt.
TEST_F(UpdaterOptions, WithoutADisplayUsageErrorsComeFirstAndThenWhatToDoInstead) {
  testing::TempDir work;
  const std::string shots = work.str() + "/shots";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int exit_code;
    std::vector<std::string> says;
  } cases[] = {
      {{"--lang", "de"}, {}, 64, {"--lang"}},
      {{"--simulate", "8,bogus=1"}, {}, 64, {"--simulate"}},
      {{"--no-such-option"}, {}, 64, {"no-such-option"}},
      {{"--work-dir", ""}, {}, 64, {"work folder"}},
      {{"--simulate", "8"}, {}, 1, {"xvfb-run", "velmora-cli"}},
      {{"--simulate", "8"}, {"QT_QPA_PLATFORM=xcb"}, 1, {"xvfb-run", "velmora-cli"}},
      {{"-platform", "xcb", "--simulate", "8"}, {}, 1, {"xvfb-run", "velmora-cli"}},
      // A display that nobody serves: Qt's own word on it, then ours.
      {{"--simulate", "8"},
       {"QT_QPA_PLATFORM=xcb", "DISPLAY=:4711"},
       1,
       {"4711", "xvfb-run", "velmora-cli"}},
      {{"--simulate", "8", "-platform", "offscreen", "--screenshot", shots}, {}, 0, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : "") +
                 (c.env.empty() ? "" : " with " + c.env.back()));
    if (args[0] != "--work-dir") args.insert(args.end(), {"--work-dir", work.str() + "/work"});
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + work.str()};
    env.insert(env.end(), c.env.begin(), c.env.end());
    const auto run = testing::RunProgramWithEnv(VELMORA_UPDATER_PATH, args, env);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    for (const std::string& text : c.says) {
      EXPECT_NE(run.err.find(text), std::string::npos) << text << " in: " << run.err;
    }
  }
  EXPECT_TRUE(std::filesystem::exists(shots + "/main-identified.png"));
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The whole road from the environment to the pixels: the about box is
// Korean in Russian and English in English, and --lang overrides the locale.
// This system has no English locale generated; the catalogue is found anyway.
TEST_F(UpdaterOptions, TheLocaleAndLangChooseTheWindowsLanguage) {
  testing::TempDir work;
  auto about = [&](const std::string& lang_env, std::vector<std::string> args) {
    const std::string name = std::to_string(args.size()) + lang_env.substr(5);
    const std::string shots = work.str() + "/" + name;
    const std::string folder = work.str() + "/work-" + name;
    args.insert(args.end(), {"--simulate", "8", "--work-dir", folder, "--screenshot", shots});
    const auto run = testing::RunProgramWithEnv(
        VELMORA_UPDATER_PATH, args,
        {"QT_QPA_PLATFORM=offscreen", "HOME=" + work.str(), "PATH=/usr/bin:/bin", lang_env});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return FileBytes(shots + "/about.png");
  };
  const std::string russian = about("LANG=C", {});
  const std::string english = about("LANG=en_US.UTF-8", {});
  const std::string overridden = about("LANG=en_US.UTF-8", {"--lang", "ru"});
  ASSERT_FALSE(russian.empty());
  ASSERT_FALSE(english.empty());
  EXPECT_NE(russian, english);
  EXPECT_EQ(overridden, russian);
}

}  // namespace
}  // namespace velmora
