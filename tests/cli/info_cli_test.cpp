#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace velmora {
namespace {

using testing::RunProgram;

std::uintmax_t SizeOf(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

TEST(CliInfo, JsonDescribesEachModelGroupAndLeavesTheDumpsInTheWorkFolder) {
  struct Case {
    const char* spec;
    std::string expected_start;  // the keys that do not depend on memory content
    std::uintmax_t fw_size;
    std::uintmax_t data_size;
  };
  const Case cases[] = {
      {"3,fw=0238",
       R"({"drive":0,"model":3,"old_hardware":false,"name":"DRAVO","firmware":"v02.38",)", 0x20000,
       0x500000},
      {"1,fw=0102",
       R"({"drive":0,"model":1,"old_hardware":false,"name":"ORLA","firmware":"v01.02",)", 0x10000,
       0},
      {"8,drive=4,fw=0300",
       R"({"drive":4,"model":8,"old_hardware":false,"name":"BRISAL_S","firmware":"v03.00",)",
       0x40000, 0x800000},
      {"17,fw=0128",
       R"({"drive":0,"model":17,"old_hardware":false,"name":"RUVEL_PRO","firmware":"v01.28",)",
       0x60000, 0x800000},
      {"4,model-byte=0,fw=0245",
       R"({"drive":0,"model":4,"old_hardware":true,"name":"BRISAL - Обнаружено устройство старого типа!!","firmware":"v02.45",)",
       0x20000, 0x500000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    testing::TempDir work;
    auto r = RunProgram(VELMORA_CLI_PATH,
                        {"--work-dir", work.str(), "--json", "--simulate", c.spec, "info"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind(c.expected_start, 0), 0u) << r.out;
    EXPECT_NE(r.out.find(R"("incomplete":[]})"), std::string::npos) << r.out;
    // Only model 8 has a signature block.
    EXPECT_EQ(r.out.find(R"("signature":null)") == std::string::npos,
              std::string(c.spec).rfind("8,", 0) == 0)
        << r.out;
    EXPECT_EQ(SizeOf(work.path() / "TempFwData.bin"), c.fw_size);
    EXPECT_EQ(SizeOf(work.path() / "TempImageData.bin"), c.data_size);
    // Progress and status go to stderr; stdout holds the one object.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
    if (c.data_size) {
      EXPECT_NE(r.err.find("Проверка версии ПО..\n"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("100%\nготов\n"), std::string::npos) << r.err;
    }
  }
}

TEST(CliInfo, TextShowsTheWindowFields) {
  testing::TempDir work;
  auto r = RunProgram(VELMORA_CLI_PATH,
                      {"--work-dir", work.str(), "--simulate", "8,fw=0105,db=10211231", "info"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Model:     8 BRISAL_S\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Firmware:  v01.05\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Voice:     "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Database:  "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Signature: "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Not read"), std::string::npos) << r.out;
}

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
