// The command line's output, byte for byte, on fixed virtual devices: text
// and JSON of scan, info, update, menu, read and erase, with the exit codes.
// The expected outputs live in golden/cli_outputs.txt; VELMORA_RECORD_GOLDEN=1
// writes them anew from the programs as they are (review the diff).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The name is printed as the heading of the step's block, so renaming a step changes the golden
// text.
struct Step {
  std::string name;
  std::vector<std::string> args;  // <WORK>, <PKG> and <IMAGE> stand for this run's folders
};

// The search resumes behind the inserted text, so a replacement may contain what it replaces:
// doubling the backslash in a\b gives a\\b and ends. The searched text must not be empty, as that
// is found at every position.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class CliGoldenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(VELMORA_PKG_PATH).empty()) GTEST_SKIP() << "velmora-pkg is not built";
  }

  // Marks are replaced anywhere in an argument, so one inside a longer device spec such as
  // 8,image=<IMAGE>/d8 works too.
  std::string Expand(const std::string& arg) {
    return Replace(Replace(Replace(arg, "<WORK>", work_.str()), "<PKG>", pkg_.str()), "<IMAGE>",
                   image_.str());
  }
  // The reverse of Expand: temporary folder names differ from run to run and would otherwise never
  // match the golden text.
  std::string Mask(std::string text) {
    const std::pair<std::string, std::string> folders[] = {
        {work_.str(), "<WORK>"}, {pkg_.str(), "<PKG>"}, {image_.str(), "<IMAGE>"}};
    for (const auto& [folder, mark] : folders) {
#ifdef _WIN32
      // The outputs are those of the Linux programs. A Windows path carries
      // backslashes, which JSON doubles: the folder and the separator after it
      // are masked in both spellings, and a name inside stays as it is.
      text = Replace(text, Replace(folder, "\\", "\\\\"), mark);
      text = Replace(text, folder, mark);
      // The doubled separator goes first; the other way round, its first backslash would become a
      // slash and the second would stay behind.
      text = Replace(text, mark + "\\\\", mark + "/");
      text = Replace(text, mark + "\\", mark + "/");
#else
      text = Replace(text, folder, mark);
#endif
    }
    return text;
  }

  // Checks nothing itself: the exit code and both streams go into the text, so an unexpected
  // failure shows up as a difference in the final comparison.
  std::string Run(const Step& step, const std::string& program) {
    std::vector<std::string> args;
    for (const auto& a : step.args) args.push_back(Expand(a));
    const auto r = testing::RunProgram(program, args);
    std::ostringstream out;
    out << "### " << step.name << "\nexit " << r.exit_code << "\n--- stdout\n"
        << Mask(r.out) << "--- stderr\n"
        << Mask(r.err) << "--- end\n";
    return out.str();
  }

  testing::TempDir work_, pkg_, image_;
};

// One test runs the whole sequence because later steps depend on what earlier ones left in the
// shared folders.
TEST_F(CliGoldenTest, OutputsAreWhatTheyWere) {
  // The versions in this name must agree with those passed to the package build below: 0301, 0007,
  // 230301 and 0005.
  const std::string pkg8 = "<PKG>/BrisalS_F0301_V0007_D230301_S0005.bin";
  // Steps using this spec share one image folder, so the second update meets the device as the
  // first left it.
  const std::string dev8 = "8,image=<IMAGE>/d8";
  const std::vector<Step> pkg_steps = {
      {"pkg build model 8",
       {"build", "--model", "8", "--out", "<PKG>", "--seed", "9", "--fw-version", "0301",
        "--voice-version", "0007", "--db-version", "230301", "--sig-version", "0005",
        "--voice-length", "16384", "--db-length", "20000"}},
  };
  // Order matters here: menu set edits the work folder without a device, and the following menu
  // write carries that to the image. Inserting or moving a step can change the output of those
  // after it.
  const std::vector<Step> steps = {
      {"scan text", {"--simulate", "8", "--work-dir", "<WORK>", "scan"}},
      {"scan json old type",
       {"--simulate", "4,model-byte=0,drive=5", "--work-dir", "<WORK>", "--json", "scan"}},
      {"scan none", {"--simulate", "8,no-signature", "--work-dir", "<WORK>", "scan"}},
      {"info text model 3", {"--simulate", "3,fw=0238", "--work-dir", "<WORK>", "info"}},
      {"info json model 8",
       {"--simulate", "8,fw=0301,voice=0104,sig=0006", "--work-dir", "<WORK>", "--json", "info"}},
      {"info unreadable block",
       {"--simulate", "8,fail-read=1:0x410000", "--work-dir", "<WORK>", "--json", "info"}},
      {"update text", {"--simulate", dev8, "--work-dir", "<WORK>", "update", pkg8}},
      {"update again json", {"--simulate", dev8, "--work-dir", "<WORK>", "--json", "update", pkg8}},
      {"update unplugged json",
       {"--simulate", "8,unplug-after=8947", "--work-dir", "<WORK>", "--json", "update",
        "--no-verify", pkg8}},
      {"update refused name",
       {"--simulate", "3", "--work-dir", "<WORK>", "--json", "update", pkg8}},
      {"menu show text", {"--simulate", dev8, "--work-dir", "<WORK>", "menu", "show"}},
      {"menu set", {"--work-dir", "<WORK>", "menu", "set", "Highway=1200m", "Smart GPS=Вык"}},
      {"menu write text", {"--simulate", dev8, "--work-dir", "<WORK>", "menu", "write"}},
      {"menu show json", {"--simulate", dev8, "--work-dir", "<WORK>", "--json", "menu", "show"}},
      {"menu write json", {"--simulate", dev8, "--work-dir", "<WORK>", "--json", "menu", "write"}},
      {"read text", {"--simulate", "2", "--work-dir", "<WORK>", "read"}},
      {"read json unreadable",
       {"--simulate", "2,fail-read=1:0x1000", "--work-dir", "<WORK>", "--json", "read"}},
      {"erase refused", {"--simulate", "8", "--work-dir", "<WORK>", "erase"}},
      {"erase text", {"--simulate", "2", "--work-dir", "<WORK>", "erase", "--yes"}},
      {"erase json model 1",
       {"--simulate", "1", "--work-dir", "<WORK>", "--json", "erase", "--yes"}},
  };
  std::string all;
  // The package has to exist before the update steps name it.
  for (const auto& step : pkg_steps) all += Run(step, VELMORA_PKG_PATH);
  for (const auto& step : steps) all += Run(step, VELMORA_CLI_PATH);

  const fs::path golden = fs::path(VELMORA_SOURCE_DIR) / "tests/e2e/golden/cli_outputs.txt";
  // Looked at only after all steps have run, so a recording holds the full sequence. Just the
  // first character counts, and the skip returns before any comparison.
  if (const char* record = std::getenv("VELMORA_RECORD_GOLDEN"); record && *record == '1') {
    std::ofstream(golden, std::ios::binary) << all;
    GTEST_SKIP() << "recorded " << golden;
  }
  // Read in binary, as it was written, so line endings are compared unchanged.
  std::ifstream in(golden, std::ios::binary);
  // Without this a file that cannot be opened would look like empty expected output.
  ASSERT_TRUE(in) << golden;
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(all, expected.str());
}

}  // namespace
}  // namespace velmora
