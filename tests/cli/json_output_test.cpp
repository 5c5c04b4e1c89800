// The command line's JSON as scripts have always read it: the library's
// output, with the escapes the program wrote before it used one, and the
// shapes of the stable codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/json_output.h"
#include "device/device_identity.h"
#include "platform/language.h"
#include "res/texts.h"

namespace velmora::cli {
namespace {

std::string Line(const std::string& text) { return JsonLine(Json(text)); }

// Every control character as the program wrote it: \n, \r and \t by name,
// the others (\b and \f among them) and DEL as \u00xx in lower case.
TEST(JsonLine, EscapesControlCharactersAsTheProgramAlwaysDid) {
  for (int c = 0; c < 0x20; ++c) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "\"\\u%04x\"", c);
    std::string want = expected;
    if (c == '\n') want = "\"\\n\"";
    if (c == '\r') want = "\"\\r\"";
    if (c == '\t') want = "\"\\t\"";
    EXPECT_EQ(Line(std::string(1, static_cast<char>(c))), want) << c;
  }
  EXPECT_EQ(Line("\x7F"), "\"\\u007f\"");
  EXPECT_EQ(Line("a\"b\\c"), "\"a\\\"b\\\\c\"");
  // A backslash followed by the letters b or f is no control character.
  EXPECT_EQ(Line("\\b\\f\b\f"), "\"\\\\b\\\\f\\u0008\\u000c\"");
  // Keys are escaped the same way; text that is not ASCII stays as it is.
  Json object = Json::object();
  object["k\x08"] = "Ошибка соединения!!";
  EXPECT_EQ(JsonLine(object), "{\"k\\u0008\":\"Ошибка соединения!!\"}");
}

TEST(JsonLine, ReplacesBytesThatAreNoUtf8) {
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(Line("pkg\xFF.bin"), "\"pkg" + fffd + ".bin\"");
  EXPECT_EQ(Line("cut \xE2\x82"), "\"cut " + fffd + "\"");
  EXPECT_EQ(Line("\xC0\xAF"), "\"" + fffd + fffd + "\"");  // an overlong form
  EXPECT_EQ(Line("\xED\xA0\x80x"), "\"" + fffd + fffd + fffd + "x\"");  // a surrogate
}

TEST(JsonLine, PrintsObjectsAndArraysWithoutBlanksInTheOrderBuilt) {
  Json json = Json::object();
  json["zeta"] = 1;
  json["alpha"] = Json::array({true, nullptr, -2, 18446744073709551615ull});
  json["empty"] = Json::object();
  json["list"] = Json::array();
  EXPECT_EQ(JsonLine(json),
            "{\"zeta\":1,\"alpha\":[true,null,-2,18446744073709551615],\"empty\":{},\"list\":[]}");
}

// watch's seconds: the number as "%.1f" prints it, halves rounded as printf
// rounds them.
TEST(JsonLine, OneDecimalPrintsAsPrintfDoes) {
  for (const double seconds : {0.0, 0.04, 0.05, 0.25, 0.35, 0.95, 1.0, 2.45, 9.96, 59.95, 100.0,
                               3600.25, 123456.75, 86400.0 * 365}) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.1f", seconds);
    EXPECT_EQ(JsonLine(OneDecimal(seconds)), expected) << seconds;
  }
}

TEST(StableCodes, OverallCodeIsTheFirstFailureElseUpdatedElseSame) {
  using C = StableCode;
  struct Case {
    ComponentCodes codes;
    StableCode overall;
  };
  const Case cases[] = {
      {{}, C::kSame},
      {{{"firmware", C::kSame}, {"voice", C::kNotPresent}}, C::kSame},
      {{{"firmware", C::kSame}, {"voice", C::kUpdated}}, C::kUpdated},
      {{{"firmware", C::kUpdated}, {"voice", C::kConnectionLost}, {"database", C::kVerifyFailed}},
       C::kConnectionLost},
      {{{"firmware", C::kAbandoned}, {"voice", C::kNotPresent}}, C::kAbandoned},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OverallCode(c.codes), c.overall) << c.codes.size();
  }
  // A failed job never reports a success as its failure.
  EXPECT_EQ(FailureCode(C::kSame), C::kNotPresent);
  EXPECT_EQ(FailureCode(C::kUpdated), C::kNotPresent);
  EXPECT_EQ(FailureCode(C::kStopped), C::kStopped);
  EXPECT_EQ(JsonLine(ResultsJson({{"firmware", C::kUpdated}, {"voice", C::kVerifyFailed}})),
            "{\"firmware\":\"updated\",\"voice\":\"verify_failed\"}");
}

TEST(StableCodes, FailureTextFallsBackToTheCodesOwnText) {
  EXPECT_EQ(JsonLine(FailureJson(StableCode::kConnectionLost, "")),
            "{\"code\":\"connection_lost\",\"text\":\"" +
                std::string(Tr(StableCodeText(StableCode::kConnectionLost))) + "\"}");
  EXPECT_EQ(JsonLine(FailureJson(StableCode::kRefused, "backup failed: disk full")),
            "{\"code\":\"refused\",\"text\":\"backup failed: disk full\"}");
}

TEST(StableCodes, VersionCodesSayWhetherAFieldHoldsAVersion) {
  DeviceIdentity identity;
  identity.nModel = 8;
  identity.abFwVersion = {0, 3, 0, 1};
  identity.abVoiceVersion = {0xFF, 0xFF, 0xFF, 0xFF};  // the device gave none
  identity.acDbVersion = {'1', '0', '2', '2', '0', '1', '1', '5'};
  identity.abSigVersion = {0, 0, 0, 6};
  EXPECT_EQ(FormatVersion(identity.abVoiceVersion), txt::kConnectionError);
  EXPECT_EQ(JsonLine(VersionCodes(identity)),
            "{\"firmware\":\"read\",\"voice\":\"unknown\",\"database\":\"read\","
            "\"signature\":\"read\"}");
  // Model 1 has no voice pack, no database and shows no signature.
  identity.nModel = 1;
  identity.acDbVersion.fill(static_cast<char>(0xFF));
  EXPECT_EQ(JsonLine(VersionCodes(identity)),
            "{\"firmware\":\"read\",\"voice\":\"not_present\",\"database\":\"not_present\","
            "\"signature\":\"not_present\"}");
}

}  // namespace
}  // namespace velmora::cli
