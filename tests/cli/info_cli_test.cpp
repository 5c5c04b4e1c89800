/*
 * Runs the command-line program on simulated devices and checks what its info verb leaves behind:
 * exit code, stdout, stderr and the sizes of the two dumps in the work folder. A spec string such
 * as "8,fw=0301" picks the model and overrides values of the virtual device; values it leaves out
 * appear as defaults in the expected text, for instance database 220115. The table tests give each
 * case a fresh work folder, so a dump of one case cannot satisfy the size checks of the next.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace velmora {
namespace {

using testing::RunProgram;

// The error_code overload makes a file that cannot be sized count as 0 instead of throwing. An
// absent file and an empty one therefore look alike, and model 1's expected data size of 0 accepts
// either.
std::uintmax_t SizeOf(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

// Compares the whole JSON line, so key order and blanks are pinned too. Four version digits split
// into pairs, fw=0238 giving v02.38, and db takes eight digits or six: 10230301 and 230301 both
// show as v1.0 230301.
TEST(CliInfo, JsonShowsTheVersionsTheDeviceHoldsAndLeavesTheDumpsInTheWorkFolder) {
  const std::string missing = "Ошибка соединения!!";
  struct Case {
    const char* spec;
    std::string expected;
    std::uintmax_t fw_size;
    std::uintmax_t data_size;
  };
  const Case cases[] = {
      {"3,fw=0238",
       R"({"drive":0,"model":3,"old_hardware":false,"name":"DRAVO","firmware":"v02.38",)"
       R"("voice":"v00.06","database":"v1.0 220115","signature":null,"incomplete":[])"
       R"(,"version_codes":{"firmware":"read","voice":"read","database":"read","signature":"not_present"},)"
       R"("failure":null})",
       0x20000, 0x500000},
      {"1,fw=0102",
       R"({"drive":0,"model":1,"old_hardware":false,"name":"ORLA","firmware":"v01.02",)"
       R"("voice":")" +
           missing + R"(","database":"v1.0 220115","signature":null,"incomplete":[])"
       // Model 1 has no voice pack: its field shows no version, and says why.
       R"(,"version_codes":{"firmware":"read","voice":"not_present","database":"read","signature":"not_present"},)"
       R"("failure":null})",
       0x10000, 0},
      {"8,drive=4,fw=0301,voice=0104,db=10230301,sig=0006",
       R"({"drive":4,"model":8,"old_hardware":false,"name":"BRISAL_S","firmware":"v03.01",)"
       R"("voice":"v01.04","database":"v1.0 230301","signature":"v00.06","incomplete":[])"
       R"(,"version_codes":{"firmware":"read","voice":"read","database":"read","signature":"read"},)"
       R"("failure":null})",
       0x40000, 0x800000},
      {"17,fw=0128,voice=0102",
       R"({"drive":0,"model":17,"old_hardware":false,"name":"RUVEL_PRO","firmware":"v01.28",)"
       R"("voice":"v01.02","database":"v1.0 220115","signature":null,"incomplete":[])"
       R"(,"version_codes":{"firmware":"read","voice":"read","database":"read","signature":"not_present"},)"
       R"("failure":null})",
       0x60000, 0x800000},
      {"4,model-byte=0,fw=0210,voice=0030,db=230301",
       R"({"drive":0,"model":4,"old_hardware":true,)"
       R"("name":"BRISAL - Обнаружено устройство старого типа!!","firmware":"v02.10",)"
       R"("voice":"v00.30","database":"v1.0 230301","signature":null,"incomplete":[])"
       R"(,"version_codes":{"firmware":"read","voice":"read","database":"read","signature":"not_present"},)"
       R"("failure":null})",
       0x20000, 0x500000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    testing::TempDir work;
    auto r = RunProgram(VELMORA_CLI_PATH,
                        {"--work-dir", work.str(), "--json", "--simulate", c.spec, "info"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // stdout holds the one object; progress and status went to stderr.
    EXPECT_EQ(r.out, c.expected + "\n");
    EXPECT_EQ(SizeOf(work.path() / "TempFwData.bin"), c.fw_size);
    EXPECT_EQ(SizeOf(work.path() / "TempImageData.bin"), c.data_size);
    // Model 1 expects no data dump and skips the status checks. The second search spans a line
    // break, which pins готов as the line right after 100%.
    if (c.data_size) {
      EXPECT_NE(r.err.find("Проверка версии ПО..\n"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("100%\nготов\n"), std::string::npos) << r.err;
    }
  }
}

// One bad block does not stop the run, so the signature is still read and the status ends in
// готов; a lost device ends the reading, and the signature becomes unknown as well. Both exit with
// 1 and still print their JSON.
TEST(CliInfo, UnreadableBlocksAreReportedInsteadOfVersions) {
  struct Case {
    const char* spec;
    // In the first case 0x410000 is 4259840 and one block is 1024 bytes. In the second, 1 identify
    // and 256 firmware blocks (0x40000 / 1024) leave 743 of the 1000 commands for data, so the gap
    // starts at 743 * 1024 = 760832 and is 0x800000 - 760832 = 7627776 bytes long.
    std::string incomplete;
    const char* status;  // last status text on stderr
  };
  const Case cases[] = {
      // The database header's block never reads.
      {"8,fail-read=1:0x410000",
       R"("database":"Ошибка соединения!!","signature":"v00.04",)"
       R"("incomplete":[{"dump":"TempImageData.bin","offset":4259840,"length":1024}],)"
       R"("version_codes":{"firmware":"read","voice":"read","database":"unknown","signature":"read"},)"
       R"("failure":{"code":"connection_lost","text":"Ошибка соединения!!"}})",
       "готов\n"},
      // Unplugged after the identify, the firmware and 743 data blocks.
      {"8,unplug-after=1000",
       R"("database":"Ошибка соединения!!","signature":"Ошибка соединения!!",)"
       R"("incomplete":[{"dump":"TempImageData.bin","offset":760832,"length":7627776}],)"
       R"("version_codes":{"firmware":"read","voice":"read","database":"unknown","signature":"unknown"},)"
       R"("failure":{"code":"connection_lost","text":"Ошибка соединения!!"}})",
       "Ошибка соединения!!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    testing::TempDir work;
    auto r = RunProgram(VELMORA_CLI_PATH,
                        {"--work-dir", work.str(), "--json", "--simulate", c.spec, "info"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.out.find(R"("firmware":"v03.00","voice":"v00.06",)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.incomplete), std::string::npos) << r.out;
    EXPECT_EQ(r.err.substr(r.err.size() - std::string(c.status).size()), c.status) << r.err;
    // The dump keeps its full length all the same.
    EXPECT_EQ(SizeOf(work.path() / "TempImageData.bin"), 0x800000u);
  }
}

TEST(CliInfo, TextShowsTheWindowFields) {
  testing::TempDir work;
  auto r = RunProgram(VELMORA_CLI_PATH, {"--work-dir", work.str(), "--simulate",
                                         "8,fw=0105,voice=0102,db=10211231,sig=0003", "info"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Model:     8 BRISAL_S\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Firmware:  v01.05\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Voice:     v01.02\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Database:  v1.0 211231\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Signature: v00.03\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Not read"), std::string::npos) << r.out;
}

// Database characters are device bytes: whatever they are, the output stays
// valid UTF-8 and shows U+FFFD for each byte that is no printable ASCII.
TEST(CliInfo, DeviceBytesThatAreNoTextShowAsReplacementCharacters) {
  // The image folder keeps the virtual device in files between runs. The first scan only has to
  // create device.ini and data.bin for the edits below, so the test stops if it fails.
  testing::TempDir work, image;
  const std::string spec = "8,image=" + image.str() + "/dev";
  ASSERT_EQ(RunProgram(VELMORA_CLI_PATH, {"--work-dir", work.str(), "--simulate", spec, "scan"})
                .exit_code,
            0);
  // The identify answer's database characters (scan) and the header in data memory (info).
  const auto ini = image.path() / "dev/device.ini";
  auto text = testing::ReadFileBytes(ini);
  std::string content(text.begin(), text.end());
  const auto at = content.find("db=");
  ASSERT_NE(at, std::string::npos);
  // Replaces eight characters by eight, so the rest of the file keeps its place. C3 A9 is valid
  // UTF-8 for one letter, yet each byte must be replaced on its own. The literal is cut after A9
  // and 7F because a hex escape would swallow the digits that follow.
  content.replace(at + 3, 8,
                  std::string("1\x01\xC3\xA9"
                              "2\x7F"
                              "34",
                              8));
  testing::WriteFileBytes(ini, {content.begin(), content.end()});
  auto data = testing::ReadFileBytes(image.path() / "dev/data.bin");
  // Counted from 12 bytes into the header, positions 1 and 6 line up with the shown text v1.0
  // 220115: they hit the 1 and the second 2, which leaves .0 2 between the two replacement
  // characters.
  data[0x410000 + 12 + 1] = 0xFF;  // the first character
  data[0x410000 + 12 + 6] = 0x0A;  // a line break in the middle
  testing::WriteFileBytes(image.path() / "dev/data.bin", data);

  const std::string fffd = "\xEF\xBF\xBD";
  auto scan = RunProgram(VELMORA_CLI_PATH,
                         {"--work-dir", work.str(), "--json", "--simulate", spec, "scan"});
  EXPECT_EQ(scan.exit_code, 0) << scan.err;
  EXPECT_NE(scan.out.find("\"database\":\"v1." + fffd + " " + fffd + fffd + "2" + fffd + "34\""),
            std::string::npos)
      << scan.out;
  auto info = RunProgram(VELMORA_CLI_PATH,
                         {"--work-dir", work.str(), "--json", "--simulate", spec, "info"});
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_NE(info.out.find("\"database\":\"v" + fffd + ".0 2" + fffd + "0115\""), std::string::npos)
      << info.out;
}

// With --json, stdout stays a parseable object even without a device, and no firmware dump may be
// created in that case.
TEST(CliInfo, NoDeviceExitsThree) {
  testing::TempDir work;
  auto r = RunProgram(VELMORA_CLI_PATH,
                      {"--work-dir", work.str(), "--json", "--simulate", "8,no-signature", "info"});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_EQ(r.out, "{}\n");
  EXPECT_FALSE(std::filesystem::exists(work.path() / "TempFwData.bin"));
}

}  // namespace
}  // namespace velmora
