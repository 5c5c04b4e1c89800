/*
 * Feeds settings text to the parser and checks the addresses, the backup count and the problem
 * texts that come out. The printed example is cut out of the README and parsed, so the document
 * and the parser have to change together. Bad values still give a settings object: a bad host or
 * scheme leaves the server address empty, and a bad backup count falls back to 20, each with a
 * problem text. The last test goes through the disk, where a settings file that cannot be read as
 * text is reported but a missing one is not.
 */
#include "platform/program_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace velmora {
namespace {

// The example the README prints, comments after the values included.
std::string ReadmeExample() {
  std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/README.md");
  std::stringstream text;
  text << in.rdbuf();
  const std::string readme = text.str();
  const auto section = readme.find("velmora-updater.ini`");
  const auto start = readme.find("```ini\n", section);
  // The opening fence with its line end is 7 characters long; a search from start itself would
  // find that same fence again.
  const auto end = readme.find("```", start + 7);
  // All three need the test, because a failed search does not always carry on to the next: npos +
  // 7 wraps to 6, so without an opening fence end may still be a valid position.
  if (section == std::string::npos || start == std::string::npos || end == std::string::npos) {
    return {};
  }
  return readme.substr(start + 7, end - start - 7);
}

TEST(ProgramSettings, TheReadmeExampleWorksAsPrinted) {
  const std::string example = ReadmeExample();
  ASSERT_FALSE(example.empty());
  const ProgramSettings settings = ParseProgramSettings(example);
  EXPECT_EQ(settings.ServerProblem(), "");
  EXPECT_EQ(settings.ServerBase(), "http://www.velmora.ru/wp-content/db/");
  EXPECT_EQ(settings.page_start, "http://www.velmora.ru/");
  EXPECT_EQ(settings.page_brisal_s, "http://www.velmora.ru/product/brisal-s/");
  EXPECT_EQ(settings.page_model17, "http://www.velmora.ru/product/ruvel-pro/");

  std::string https = example;
  // Both strings are 14 characters long, the first counting the space after the value. If the
  // README loses that space, find gives npos and replace throws std::out_of_range.
  https.replace(https.find("scheme = http "), 14, "scheme = https");
  EXPECT_EQ(ParseProgramSettings(https).ServerBase(), "https://www.velmora.ru/wp-content/db/");
}

// The host is checked as --server-host is: it goes into every download URL.
TEST(ProgramSettings, AHostOrSchemeThatIsNotOneTurnsTheDownloadOff) {
  // In order: a path, a user name, a query, a port above 65535, a fragment and an unclosed IPv6
  // bracket.
  for (const char* host : {"evil.example/wp-content", "user@www.velmora.ru", "host?x=1",
                           "host:99999", "host#frag", "[::1"}) {
    const auto settings = ParseProgramSettings(std::string("[server]\nhost = ") + host + "\n");
    EXPECT_NE(settings.ServerProblem(), "") << host;
    EXPECT_EQ(settings.ServerBase(), "") << host;
  }
  for (const char* host : {"127.0.0.1:8080", "[::1]:80", "updates.velmora.ru"}) {
    const auto settings = ParseProgramSettings(std::string("[server]\nhost = ") + host + "\n");
    EXPECT_EQ(settings.ServerProblem(), "") << host;
  }
  const auto ftp = ParseProgramSettings("[server]\nscheme = ftp\n");
  EXPECT_NE(ftp.ServerProblem().find("neither http nor https"), std::string::npos);
  // A search with rfind from position 0 can match only at the start, so 0 means that the address
  // begins with the scheme in lower case.
  EXPECT_EQ(ParseProgramSettings("[server]\nscheme = HTTPS\n").ServerBase().rfind("https://", 0),
            0u);
}

TEST(ProgramSettings, ABackupCountThatIsNoNumberKeepsTwentyAndSaysSo) {
  // An empty value is no number either: it must not pass silently for "20".
  for (const char* value : {"", " ; nothing", "many", "-1", "10001", "5x"}) {
    const auto settings = ParseProgramSettings(std::string("[backup]\nkeep = ") + value + "\n");
    EXPECT_EQ(settings.backup_keep, 20) << value;
    EXPECT_FALSE(settings.backup_problem.empty()) << value;
  }
  const auto five = ParseProgramSettings("[backup]\nkeep = 5 ; a shop\n");
  EXPECT_EQ(five.backup_keep, 5);
  EXPECT_TRUE(five.backup_problem.empty());
}

TEST(ProgramSettings, AFileThatIsNoTextIsReportedAndTurnsTheDownloadOff) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("velmora-settings-" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(folder);
  // "[server]\nhost = elsewhere.example\n" as Windows' Notepad saves UTF-16.
  const std::string text = "[server]\nhost = elsewhere.example\n";
  std::string utf16 = "\xFF\xFE";
  // Each character becomes two bytes, low byte first: '[' is written as 5B 00. With the two-byte
  // mark in front, the 34 characters make 70 bytes.
  for (char c : text) utf16 += std::string{c, '\0'};
  // Binary mode keeps Windows from adding a byte before each line end, which would break the
  // pairs.
  std::ofstream(folder / kProgramSettingsName, std::ios::binary) << utf16;
  const auto settings = LoadProgramSettings(folder.string() + "/");
  EXPECT_NE(settings.file_problem.find("UTF-8"), std::string::npos) << settings.file_problem;
  EXPECT_TRUE(settings.ServerBase().empty());
  // A folder where the file belongs cannot be read as settings either.
  std::filesystem::remove(folder / kProgramSettingsName);
  std::filesystem::create_directory(folder / kProgramSettingsName);
  EXPECT_FALSE(LoadProgramSettings(folder.string() + "/").file_problem.empty());
  std::filesystem::remove_all(folder);
  // No file at all: every default, no problem.
  EXPECT_TRUE(LoadProgramSettings(folder.string() + "/").file_problem.empty());
}

}  // namespace
}  // namespace velmora
