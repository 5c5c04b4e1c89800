// The stable codes of velmora-cli's JSON do not change with the language:
// each scenario runs once with --lang ru and once with --lang en, each time
// on a fresh virtual device and work folder, and the codes must be the same
// while the display texts beside them follow the language (where the programs
// have an English catalogue).
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::RunProgram;
using testing::TempDir;

// The keys that hold stable codes; "failure" keeps only its code.
const char* const kCodeKeys[] = {"outcome",      "results",     "version_codes", "before_codes",
                                 "device_error", "after_codes", "refused",       "skipped",
                                 "written",      "touched",     "complete"};

// The codes of a result (of each element of an array of results).
Json CodesOf(const Json& result) {
  // A job on several devices gives an array with one result for each. The recursion keeps their
  // order, so the codes are compared device by device.
  if (result.is_array()) {
    Json codes = Json::array();
    for (const auto& item : result) codes.push_back(CodesOf(item));
    return codes;
  }
  Json codes = Json::object();
  // The codes are copied in the order of kCodeKeys, whatever order the result has. An absent key
  // is left out and not set to null, so a key that appears in one language only shows up as a
  // difference.
  for (const char* key : kCodeKeys) {
    if (result.contains(key)) codes[key] = result[key];
  }
  if (result.contains("failure")) {
    // Null, meaning no failure, is kept apart from a failure with a code. The text is dropped here
    // because it follows the language.
    codes["failure"] = result["failure"].is_null() ? Json(nullptr) : result["failure"]["code"];
  }
  return codes;
}

// One value the Russian result must hold. The key has to be present, so a nullptr value asks for
// an explicit JSON null and is not met by a missing key.
struct Expect {
  const char* pointer;  // into the result, e.g. "/failure/code"
  Json value;
};

// The tables below fill this by position, so a new field belongs at the end, with a default. Each
// simulate entry becomes one --simulate option, that is, one device.
struct Scenario {
  const char* what;
  std::vector<std::string> simulate;              // <IMAGE> stands for this run's image folder
  std::vector<std::vector<std::string>> before;  // verbs run first, in the same folders
  std::vector<std::string> verb;                  // <PKG> stands for the model-8 package
  std::vector<Expect> expect;
  bool failure_text_is_translated = false;  // the failure's text is one of the program's texts
};

// SetUp builds one package, which all scenarios of a test share. Check runs a scenario through Run
// in each language and compares what CodesOf keeps of the two results.
class StableCodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(VELMORA_PKG_PATH).empty()) GTEST_SKIP() << "velmora-pkg is not built";
    const auto built = RunProgram(
        VELMORA_PKG_PATH, {"build", "--model", "8", "--out", packages_.str(), "--seed", "9",
                           "--fw-version", "0301", "--voice-version", "0007", "--db-version",
                           "230301", "--sig-version", "0005", "--voice-length", "16384",
                           "--db-length", "20000"});
    ASSERT_EQ(built.exit_code, 0) << built.err;
    // The name is put together by hand from the versions given above (0301, 0007, 230301, 0005),
    // so the two must be changed together.
    package_ = (packages_.path() / "BrisalS_F0301_V0007_D230301_S0005.bin").string();
  }

  std::string Expand(std::string arg, const TempDir& image) const {
    // The first pair spells out its type because the second, a bare brace list, gives the compiler
    // nothing to deduce it from.
    for (const auto& [mark, value] :
         {std::pair<std::string, std::string>{"<IMAGE>", image.str()}, {"<PKG>", package_}}) {
      // Searches from the start after each replacement, so a value must not contain its own mark.
      // With the image folder /tmp/a, "8,image=<IMAGE>/d8" becomes "8,image=/tmp/a/d8".
      for (auto at = arg.find(mark); at != std::string::npos; at = arg.find(mark)) {
        arg.replace(at, mark.size(), value);
      }
    }
    return arg;
  }

  // The scenario in fresh folders; the verb's JSON.
  Json Run(const Scenario& s, const char* lang) {
    // Both folders are new for each language. If they were shared, an update made by the Russian
    // run would leave the English one with nothing to do, and the outcomes would differ.
    TempDir work, image;
    std::vector<std::string> common{"--lang", lang, "--work-dir", work.str()};
    for (const auto& spec : s.simulate) {
      common.push_back("--simulate");
      common.push_back(Expand(spec, image));
    }
    // The steps use the same options as the verb and so the same folders; they must succeed, or
    // the verb would start from another state than the scenario describes.
    for (const auto& step : s.before) {
      std::vector<std::string> args = common;
      for (const auto& a : step) args.push_back(Expand(a, image));
      const auto r = RunProgram(VELMORA_CLI_PATH, args);
      EXPECT_EQ(r.exit_code, 0) << lang << ": " << step.front() << "\n" << r.err;
    }
    std::vector<std::string> args = common;
    args.push_back("--json");
    for (const auto& a : s.verb) args.push_back(Expand(a, image));
    // The exit code is not checked, since several scenarios expect the verb to fail; only its JSON
    // counts.
    const auto r = RunProgram(VELMORA_CLI_PATH, args);
    // With exceptions turned off, text that does not parse gives a discarded value, which Check
    // tests for before it reads anything.
    const Json json = Json::parse(r.out, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << lang << ": not one JSON value:\n" << r.out << r.err;
    return json;
  }

  void Check(const Scenario& s) {
    SCOPED_TRACE(s.what);
    const Json ru = Run(s, "ru");
    const Json en = Run(s, "en");
    // Run has already reported the failure, so leaving here does not let the scenario pass.
    if (ru.is_discarded() || en.is_discarded()) return;
    EXPECT_EQ(CodesOf(ru).dump(), CodesOf(en).dump());
    // Only the Russian result is checked against the table. The English one is covered by the
    // comparison above, as long as the pointer leads to a key that CodesOf keeps.
    for (const Expect& e : s.expect) {
      const Json::json_pointer pointer(e.pointer);
      ASSERT_TRUE(ru.contains(pointer)) << e.pointer << " in " << ru.dump();
      EXPECT_EQ(ru[pointer], e.value) << e.pointer;
    }
    if (s.failure_text_is_translated) {
      // A fatal failure leaves only Check, so the caller's loop goes on with the next scenario.
      ASSERT_TRUE(ru["failure"].is_object()) << ru.dump();
      EXPECT_FALSE(en["failure"]["text"].get<std::string>().empty());
#ifndef _WIN32  // the Windows programs speak Russian only (see the README)
      EXPECT_NE(ru["failure"]["text"], en["failure"]["text"]);
#endif
    }
  }

  TempDir packages_;
  std::string package_;
};

TEST_F(StableCodesTest, ReadingVerbsGiveTheSameCodesInEitherLanguage) {
  // Some scenarios come in pairs that differ in one condition. Model 2 has its data memory erased
  // while model 1 reports not_present, and menu write succeeds after menu show but is refused in a
  // work folder without the settings file. The first one shows a partial result: one version is
  // unknown while another was still read.
  const Scenario scenarios[] = {
      {"info with a block the device would not give",
       {"8,fail-read=1:0x410000"},
       {},
       {"info"},
       {{"/version_codes/database", "unknown"},
        {"/version_codes/firmware", "read"},
        {"/failure/code", "connection_lost"}},
       true},
      {"info of a model without a voice pack",
       {"1"},
       {},
       {"info"},
       {{"/version_codes/voice", "not_present"}, {"/failure", nullptr}}},
      {"read with a block the device would not give",
       {"2,fail-read=1:0x1000"},
       {},
       {"read"},
       {{"/complete", false}, {"/failure/code", "connection_lost"}},
       true},
      {"erase", {"2"}, {}, {"erase", "--yes"}, {{"/outcome", "updated"}, {"/failure", nullptr}}},
      {"erase of a model without data memory",
       {"1"},
       {},
       {"erase", "--yes"},
       {{"/outcome", "not_present"}, {"/results/data", "not_present"}}},
      {"menu write",
       {"8,image=<IMAGE>/d8"},
       {{"menu", "show"}},
       {"menu", "write"},
       {{"/written", true}, {"/results/menu", "updated"}, {"/failure", nullptr}}},
      {"menu write without a settings file",
       {"8"},
       {},
       {"menu", "write"},
       {{"/outcome", "refused"}, {"/failure/code", "refused"}},
       true},
  };
  for (const Scenario& s : scenarios) Check(s);
}

TEST_F(StableCodesTest, WritingJobsGiveTheSameCodesInEitherLanguage) {
  // The unplug point must fall after the firmware is finished but before the job ends, because the
  // firmware is expected as updated and the whole job as connection_lost. "Nothing to do" and the
  // restore both need the earlier update in the same image: the first finds the package already
  // there, the second takes the backup that update made. With --all the result is an array, so /1
  // is the second device, which is skipped for its model and has a null outcome.
  const Scenario scenarios[] = {
      {"update with the device unplugged part-way",
       {"8,unplug-after=8947"},
       {},
       {"update", "--no-verify", "<PKG>"},
       {{"/outcome", "connection_lost"},
        {"/results/firmware", "updated"},
        {"/failure/code", "connection_lost"}},
       true},
      {"update with a package of another model",
       {"3"},
       {},
       {"update", "<PKG>"},
       {{"/outcome", "refused"}, {"/results/database", "refused"}, {"/failure/code", "refused"}},
       true},
      {"update with nothing to do",
       {"8,image=<IMAGE>/d8"},
       {{"update", "<PKG>"}},
       {"update", "<PKG>"},
       {{"/outcome", "same"}, {"/results/signature", "same"}, {"/failure", nullptr}}},
      {"restore of the backup taken before an update",
       {"8,image=<IMAGE>/d8"},
       {{"update", "<PKG>"}},
       {"restore"},
       {{"/outcome", "updated"}, {"/results/firmware", "updated"}, {"/failure", nullptr}}},
      {"update --all with a device of another model",
       {"8", "3,drive=1"},
       {},
       {"update", "--all", "<PKG>"},
       {{"/0/outcome", "updated"}, {"/1/skipped", true}, {"/1/outcome", nullptr}}},
      {"watch updating one device",
       {"8"},
       {},
       {"watch", "--update", "<PKG>", "--count", "1"},
       {{"/outcome", "updated"},
        {"/before_codes/signature", "read"},
        {"/after_codes/firmware", "read"},
        {"/failure", nullptr}}},
  };
  for (const Scenario& s : scenarios) Check(s);
}

}  // namespace
}  // namespace velmora
