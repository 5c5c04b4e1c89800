/*
 * Runs the program's scan verb against simulated devices and checks the printed identity, the
 * choice among several drives and the exit codes: 0 for a device found, 3 for none and 64 for a
 * command line that is refused. It also pins that global options mean the same before and after
 * the verb.
 */
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace velmora {
namespace {

using testing::RunProgram;

TEST(CliScan, FindsTheVirtualDeviceAndPrintsItsIdentity) {
  testing::TempDir work;
  auto r = RunProgram(VELMORA_CLI_PATH,
                      {"--work-dir", work.str(), "--simulate", "8,fw=0300,db=220115", "scan"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("BRISAL_S"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("v03.00"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("v1.0 220115"), std::string::npos) << r.out;
}

// Two devices are attached, on drives 5 and 9, and only drive 5 is reported. Its model byte of 0
// yields model 4 with the old-type text as its name. Unlike info, scan lists neither voice nor
// signature, and its version_codes leave them out too.
TEST(CliScan, JsonNamesTheLowestDriveAndTheOldTypeText) {
  testing::TempDir work;
  auto r =
      RunProgram(VELMORA_CLI_PATH, {"--work-dir", work.str(), "--json", "--simulate",
                                    "4,model-byte=0,drive=5", "--simulate", "8,drive=9", "scan"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"drive\":5,\"model\":4,\"name\":\"BRISAL - Обнаружено устройство старого "
            "типа!!\",\"firmware\":\"v03.00\",\"database\":\"v1.0 220115\","
            "\"version_codes\":{\"firmware\":\"read\",\"database\":\"read\"}}\n");
}

TEST(CliScan, NoDeviceExitsThreeQuickly) {
  testing::TempDir work;
  // A virtual backend with only a non-device disk: nothing answers as the device.
  auto r = RunProgram(VELMORA_CLI_PATH,
                      {"--work-dir", work.str(), "--simulate", "8,no-signature", "scan"});
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
}

TEST(CliScan, UsageErrorsExit64) {
  // The type is spelled out because nested braces alone give the loop nothing to deduce from. The
  // bare {} entry runs the program without arguments.
  for (auto args : std::vector<std::vector<std::string>>{
           {"--simulate", "99", "scan"},
           {"--simulate", "8,bogus=1", "scan"},
           {},
           {"nope"},
           {"--work-dir", "", "--simulate", "8", "scan"},
           {"--simulate", "8", "scan", "--work-dir", ""},
           {"--simulate", "", "scan"},
           {"--simulate", "8", "update", "--server", "--server-host", ""}}) {
    auto r = RunProgram(VELMORA_CLI_PATH, args);
    EXPECT_EQ(r.exit_code, 64) << r.err;
  }
}

// The global options may follow the verb as well, as users of git type them.
TEST(CliScan, GlobalOptionsAfterTheVerb) {
  testing::TempDir work;
  const std::vector<std::vector<std::string>> orders = {
      {"--json", "--simulate", "8", "--work-dir", work.str(), "scan"},
      {"scan", "--json", "--simulate", "8", "--work-dir", work.str()},
      {"--simulate", "8", "scan", "--json", "--work-dir", work.str()},
  };
  // The first order's output becomes the reference that the later orders must match byte for byte.
  std::string first;
  for (const auto& args : orders) {
    auto r = RunProgram(VELMORA_CLI_PATH, args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(r.out.rfind("{\"drive\":0,\"model\":8", 0), 0u) << r.out;
    if (first.empty()) first = r.out;
    EXPECT_EQ(r.out, first);
  }
  // Verbs below another verb take them too.
  auto r = RunProgram(VELMORA_CLI_PATH,
                      {"menu", "show", "--json", "--simulate", "8", "--work-dir", work.str()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("{\"model\":8", 0), 0u) << r.out;
}

}  // namespace
}  // namespace velmora
