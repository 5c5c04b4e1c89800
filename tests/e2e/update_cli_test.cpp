// velmora-pkg builds a package, velmora-cli updates a virtual device kept in
// an image folder, and a following `info` reads the package's versions back.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace velmora {
namespace {

using testing::RunProgram;
using testing::TempDir;

// Runs the two command-line programs as separate processes and judges them by exit code and
// printed text. For each model a package is built, written to a simulated device, read back with
// `info`, and then offered a second time. The device lives in an image folder that outlasts each
// process, so the order matters: `info` and the second update see what the first update left. The
// first update must exit with 0 and the repeat with 2. A second, smaller fixture covers command
// lines that are refused, and needs no package.
struct ModelCase {
  int model;
  std::vector<std::string> versions;  // velmora-pkg version options for the package
  std::vector<std::string> expected;  // fragments `info --json` shows afterwards
};

// gtest finds this through argument-dependent lookup, so it has to stay in the namespace of
// ModelCase. Without it a failing case would be shown as a dump of the struct's raw bytes.
void PrintTo(const ModelCase& c, std::ostream* out) { *out << "model " << c.model; }

class UpdateCliTest : public ::testing::TestWithParam<ModelCase> {
 protected:
  void SetUp() override {
    // An empty path stands for a program that was not built. A skip raised in SetUp also keeps the
    // test body from running.
    if (std::string(VELMORA_PKG_PATH).empty()) GTEST_SKIP() << "velmora-pkg is not built";
  }

  std::string BuildPackage(const ModelCase& c) {
    std::vector<std::string> args{"build",       "--model",        std::to_string(c.model),
                                  "--out",       packages_.str(),  "--seed",
                                  "9",           "--voice-length", "16384",
                                  "--db-length", "20000"};
    args.insert(args.end(), c.versions.begin(), c.versions.end());
    const auto built = RunProgram(VELMORA_PKG_PATH, args);
    EXPECT_EQ(built.exit_code, 0) << built.err;
    // The folder belongs to this test alone, so the first .bin found is the package just built.
    // Directory order is unspecified: with a second .bin there the choice would be arbitrary.
    for (const auto& entry : std::filesystem::directory_iterator(packages_.path())) {
      if (entry.path().extension() == ".bin") return entry.path().string();
    }
    // ASSERT macros need a void function, so the failure is recorded here and the empty string
    // tells the caller to stop.
    ADD_FAILURE() << "no package written";
    return {};
  }

  testing::CommandResult Cli(const ModelCase& c, std::vector<std::string> args) {
    // The shared options go first, then the command. The same image path in each call is what
    // carries the device from one process to the next; for model 8 the value reads
    // "8,image=<folder>/dev".
    std::vector<std::string> all{"--simulate",
                                 std::to_string(c.model) + ",image=" + image_.str() + "/dev",
                                 "--work-dir", work_.str()};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(VELMORA_CLI_PATH, all);
  }

  // gtest makes a new fixture object for each test, so no model sees another one's packages or
  // device image.
  TempDir packages_, image_, work_;
};

TEST_P(UpdateCliTest, BringsTheDeviceToThePackagesVersions) {
  const ModelCase& c = GetParam();
  const std::string package = BuildPackage(c);
  ASSERT_FALSE(package.empty());

  const auto update = Cli(c, {"--json", "update", package});
  EXPECT_EQ(update.exit_code, 0) << update.out << update.err;
  EXPECT_NE(update.out.find("\"firmware\":\"Обновлено\""), std::string::npos) << update.out;

  const auto info = Cli(c, {"--json", "info"});
  EXPECT_EQ(info.exit_code, 0) << info.err;
  for (const auto& fragment : c.expected) {
    EXPECT_NE(info.out.find(fragment), std::string::npos) << fragment << " in " << info.out;
  }

  // The same package again: everything is equal now, nothing is written.
  const auto again = Cli(c, {"update", package});
  // Exit code 2 tells "nothing to write" apart from success (0). This run leaves out --json, so
  // "Same" is looked for in the plain text.
  EXPECT_EQ(again.exit_code, 2) << again.out << again.err;
  EXPECT_NE(again.out.find("Same"), std::string::npos);
}

// The lambda at the end names each case after its model, as in "Model17". gtest wants these names
// unique, so a second case for the same model needs a different naming scheme.
INSTANTIATE_TEST_SUITE_P(
    Models, UpdateCliTest,
    ::testing::Values(
        ModelCase{1, {"--fw-version", "0200"}, {"\"firmware\":\"v02.00\""}},
        ModelCase{3,
                  {"--fw-version", "0238", "--voice-version", "0305", "--db-version", "220115"},
                  {"\"firmware\":\"v02.38\"", "\"voice\":\"v03.05\""}},
        ModelCase{8,
                  {"--fw-version", "0301", "--voice-version", "0007", "--db-version", "230301",
                   "--sig-version", "0005"},
                  {"\"firmware\":\"v03.01\"", "\"voice\":\"v00.07\"", "\"signature\":\"v00.05\""}},
        ModelCase{9,
                  {"--fw-version", "0302", "--voice-version", "0008"},
                  {"\"firmware\":\"v03.02\"", "\"voice\":\"v00.08\""}},
        ModelCase{17,
                  {"--fw-version", "0129", "--voice-version", "0009"},
                  {"\"firmware\":\"v01.29\"", "\"voice\":\"v00.09\""}},
        // Their firmware is written from 0x08006000: compared there, an
        // unchanged one is "Same" the second time.
        ModelCase{20, {"--fw-version", "0303"}, {"\"firmware\":\"v03.03\""}},
        ModelCase{21, {"--fw-version", "0134"}, {"\"firmware\":\"v01.34\""}}),
    [](const auto& info) { return "Model" + std::to_string(info.param.model); });

class UpdateCliUsageTest : public ::testing::Test {
 protected:
  TempDir work_;
};

TEST_F(UpdateCliUsageTest, AWrongNameIsRefusedBeforeAnythingHappens) {
  // The file does exist, with 256 bytes of 0x11, so the "not found" message below cannot come from
  // a missing path.
  const auto path = work_.path() / "firmware.bin";
  testing::WriteFileBytes(path, std::vector<std::uint8_t>(0x100, 0x11));
  const auto result = RunProgram(
      VELMORA_CLI_PATH, {"--simulate", "8", "--work-dir", work_.str(), "update", path.string()});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.out.find("Файл прошивки не найден!!"), std::string::npos) << result.out;
}

TEST_F(UpdateCliUsageTest, NeedsAPackageOrTheServer) {
  const auto result =
      RunProgram(VELMORA_CLI_PATH, {"--simulate", "8", "--work-dir", work_.str(), "update"});
  // 64 is the customary exit code for a wrong command line, distinct from the 1 of a refused file
  // and the 2 of an update with nothing to do.
  EXPECT_EQ(result.exit_code, 64);
}

}  // namespace
}  // namespace velmora
