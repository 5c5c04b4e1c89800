// What velmora-cli tells of a job that failed because a device command
// failed: one line after the failure text with what the device said, in the
// program's language, and "device_error" as the last key of the JSON result.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace velmora {
namespace {

using Json = nlohmann::ordered_json;
using testing::RunProgram;
using testing::TempDir;

struct Case {
  const char* what;
  std::string simulate;
  // Verbs run first, on the device without its faults (its --simulate text up to ",fail").
  std::vector<std::vector<std::string>> before;
  std::vector<std::string> verb;  // <PKG1>, <PKG8>: the packages
  Json device_error;              // the JSON's object, or null
  std::string said;  // what follows "Ошибка устройства: " / "Device error: "; empty: no line
  bool on_stderr = false;  // the failure text goes to stderr (erase), not stdout
};

class DeviceErrorCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(VELMORA_PKG_PATH).empty()) GTEST_SKIP() << "velmora-pkg is not built";
    // Model 8's package as the golden outputs build it: the unplugging
    // there falls into its voice pack.
    const std::vector<std::string> models[] = {
        {"--model", "1"},
        {"--model", "8", "--fw-version", "0301", "--voice-version", "0007", "--db-version",
         "230301", "--sig-version", "0005", "--voice-length", "16384", "--db-length", "20000"}};
    for (const auto& model : models) {
      std::vector<std::string> args{"build", "--out", packages_.str(), "--seed", "9"};
      args.insert(args.end(), model.begin(), model.end());
      const auto built = RunProgram(VELMORA_PKG_PATH, args);
      ASSERT_EQ(built.exit_code, 0) << built.err;
      (model[1] == "1" ? package_1_ : package_8_) = built.out.substr(0, built.out.find('\n'));
    }
  }

  std::string Expand(const std::string& arg) const {
    if (arg == "<PKG1>") return package_1_;
    if (arg == "<PKG8>") return package_8_;
    return arg;
  }

  // The case's verb in a fresh work folder, with the options given before it.
  testing::CommandResult Run(const Case& c, const std::vector<std::string>& options) {
    TempDir work;
    for (const auto& step : c.before) {
      std::vector<std::string> args{"--work-dir", work.str(), "--simulate",
                                    c.simulate.substr(0, c.simulate.find(",fail"))};
      args.insert(args.end(), step.begin(), step.end());
      const auto r = RunProgram(VELMORA_CLI_PATH, args);
      EXPECT_EQ(r.exit_code, 0) << step.front() << "\n" << r.err;
    }
    std::vector<std::string> args{"--work-dir", work.str(), "--simulate", c.simulate};
    args.insert(args.end(), options.begin(), options.end());
    for (const auto& a : c.verb) args.push_back(Expand(a));
    return RunProgram(VELMORA_CLI_PATH, args);
  }

  TempDir packages_;
  std::string package_1_, package_8_;
};

// Lines of a text.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? end : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

TEST_F(DeviceErrorCliTest, AFailedCommandIsToldAfterTheFailureAndInTheJson) {
  const Json check_condition = {{"kind", "check_condition"}, {"sense_key", 3}};
  const Case cases[] = {
      {"menu write, the settings block unreadable: a check condition",
       "3,fail-read=2:0x08080400:100",
       {{"menu", "show"}},
       {"menu", "write"},
       check_condition,
       "check_condition, sense key 0x3 (medium error): ASC 0x11, ASCQ 0x00"},
      {"update, the device unplugged in the voice pack: no answer",
       "8,unplug-after=8947",
       {},
       {"update", "--no-verify", "<PKG8>"},
       {{"kind", "no_answer"}, {"sense_key", nullptr}},
       "no_answer"},
      {"update, the device pulled out while the firmware is written: gone",
       "1,latency-us=30000,leave=4",
       {},
       {"--no-backup", "update", "<PKG1>"},
       {{"kind", "gone"}, {"sense_key", nullptr}},
       "gone: the device has left"},
      {"erase, the device unplugged part-way: no answer, told on stderr",
       "8,unplug-after=600",
       {},
       {"--no-backup", "erase", "--yes"},
       {{"kind", "no_answer"}, {"sense_key", nullptr}},
       "no_answer",
       true},
      {"erase that went well: nothing to tell", "2", {}, {"erase", "--yes"}, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto json_run = Run(c, {"--json"});
    const Json json = Json::parse(json_run.out, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << json_run.out << json_run.err;
    ASSERT_TRUE(json.contains("device_error")) << json.dump();
    EXPECT_EQ(json["device_error"], c.device_error) << json.dump();
    EXPECT_EQ(std::prev(json.end()).key(), "device_error") << "not the last key: " << json.dump();
    EXPECT_EQ(json_run.out.find("Ошибка устройства"), std::string::npos);
    EXPECT_EQ(json_run.err.find("Ошибка устройства"), std::string::npos);

    for (const auto& [lang, label] :
         {std::pair<std::string, std::string>{"ru", "Ошибка устройства: "},
          {"en", "Device error: "}}) {
#ifdef _WIN32
      if (lang == "en") continue;  // the Windows programs speak Russian only
#endif
      SCOPED_TRACE(lang);
      const auto run = Run(c, {"--lang", lang});
      EXPECT_EQ(run.exit_code, c.said.empty() ? 0 : 1) << run.err;
      const auto lines = Lines(c.on_stderr ? run.err : run.out);
      std::size_t told = 0;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(label, 0) != 0) continue;
        ++told;
        EXPECT_EQ(lines[i], label + c.said);
        // Right after the failure text: the status line of an update, the
        // menu write's sentence, the erase's complaint.
        ASSERT_GT(i, 0u);
        EXPECT_TRUE(lines[i - 1].rfind("Status:", 0) == 0 ||
                    lines[i - 1] == "The menu settings were not written." ||
                    lines[i - 1].rfind("velmora-cli: the device stopped taking blocks", 0) == 0)
            << lines[i - 1];
      }
      EXPECT_EQ(told, c.said.empty() ? 0u : 1u) << run.out << run.err;
    }
  }
}

}  // namespace
}  // namespace velmora
