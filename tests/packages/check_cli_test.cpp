// velmora-cli check against a virtual device.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>

#include "res/texts.h"
#include "support/test_support.h"

namespace velmora {
namespace {

using testing::RunProgram;

// Runs the real command-line program as a separate process, so the tests see just its exit code
// and its two output streams. The device is simulated inside that process by --simulate.
class CheckCliTest : public ::testing::Test {
 protected:
  std::string MakeFile(const std::string& name) {
    const auto path = work_.path() / name;
    // The content is no real package, yet such files are accepted below: the check goes by the
    // name and the kind of file.
    std::ofstream(path) << "package";
    return path.string();
  }
  // The simulate text is a model number, optionally followed by a comma and a setting, as in
  // "8,no-signature".
  testing::CommandResult Check(const std::string& simulate, const std::string& path,
                               bool json = false) {
    std::vector<std::string> args{"--work-dir", work_.str(), "--simulate", simulate};
    if (json) args.push_back("--json");
    args.insert(args.end(), {"check", path});
    return RunProgram(VELMORA_CLI_PATH, args);
  }
  testing::TempDir work_;
};

TEST_F(CheckCliTest, AcceptedNameShowsItsVersions) {
  const auto r = Check("8", MakeFile("BrisalS_F0300_V0102_D220115_S0004.bin"));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The expected texts come from the parts of the name: F0300 gives v03.00, V0102 gives v01.02,
  // D220115 gives 220115 and S0004 gives v00.04.
  for (const char* text :
       {"BrisalS_F0300_V0102_D220115_S0004.bin", "v03.00", "v01.02", "220115", "v00.04"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
  // An old-type device is handled as model 4.
  const auto old = Check("4,model-byte=0", MakeFile("Brisal_F0210_V0005_D211231.bin"), true);
  EXPECT_EQ(old.exit_code, 0) << old.err;
  EXPECT_NE(old.out.find("\"accepted\":true"), std::string::npos) << old.out;
  EXPECT_NE(old.out.find("\"database\":\"211231\""), std::string::npos) << old.out;
}

TEST_F(CheckCliTest, RejectedNamesExitOneWithTheWindowsText) {
  // One reason for refusal per row: the ending in capitals, a name that belongs to another model,
  // and a fitting name without a file.
  const std::pair<const char*, std::string> cases[] = {
      {"4", MakeFile("Brisal_F0210_V0005_D211231.BIN")},
      {"8", MakeFile("Brisal_F0210_V0005_D211231.bin")},
      {"4", (work_.path() / "Brisal_F0211_V0005_D211231.bin").string()},  // no such file
  };
  for (const auto& [simulate, path] : cases) {
    const auto r = Check(simulate, path);
    EXPECT_EQ(r.exit_code, 1) << path << r.err;
    // The whole output is compared, so the program may print nothing besides this text.
    EXPECT_EQ(r.out, std::string(txt::kPackageNotFound) + "\n") << path;
  }
}

#ifndef _WIN32  // Windows has neither FIFOs nor device nodes among files
// Only a regular file is a package: a FIFO named like one would block the
// reading for ever, a device node would feed it anything.
TEST_F(CheckCliTest, AFifoOrDeviceNodeNamedLikeAPackageIsRefused) {
  const auto fifo = work_.path() / "BrisalS_F0300_V0102_D220115_S0004.bin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Both names would be accepted for model 8, so the kind of file is the sole reason left to
  // refuse them. The link leads to a device node without the rights needed to create one.
  const auto link = work_.path() / "BrisalS_F0301_V0102_D220115_S0004.bin";
  std::filesystem::create_symlink("/dev/zero", link);
  for (const auto& path : {fifo, link}) {
    SCOPED_TRACE(path.string());
    const auto r = Check("8", path.string());
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, std::string(txt::kPackageNotFound) + "\n");
    // The update has to refuse them by itself too, since it can be started without a check before
    // it.
    const auto update = RunProgram(VELMORA_CLI_PATH, {"--work-dir", work_.str(), "--simulate", "8",
                                                      "update", "--no-verify", path.string()});
    EXPECT_EQ(update.exit_code, 1) << update.err;
    EXPECT_NE(update.out.find(txt::kPackageNotFound), std::string::npos) << update.out;
  }
}
#endif

TEST_F(CheckCliTest, WithoutADeviceNothingIsChecked) {
  const auto r = Check("8,no-signature", MakeFile("BrisalS_F0300_V0102_D220115_S0004.bin"));
  // The file is one that model 8 accepts, so 3 comes from the device and stays distinct from 1 for
  // a refused name.
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
}

}  // namespace
}  // namespace velmora
