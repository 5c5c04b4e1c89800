// velmora-updater's command line, run as a user would start it.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velmora
