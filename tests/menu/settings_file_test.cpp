/*
 * Reads and writes single whole numbers in the Parameters.ini file of a work folder. A fixture
 * test has a temporary folder of its own, lays the file out by hand or leaves it missing, and then
 * checks the returned number, the file's text or its raw bytes. Reading falls back to a default
 * text when the key, section or file is missing. Writing changes one key, keeps the rest and
 * reports failure through its result.
 */
#include "menu/settings_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "menu/menu_layout.h"
#include "support/test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

class SettingsFileTest : public ::testing::Test {
 protected:
  // The work folder, ending in a separator.
  std::string Folder() const { return work_.folder(); }

  fs::path FilePath() const { return work_.path() / "Parameters.ini"; }
  // Binary mode keeps the line ends as given, and the temporary stream closes the file at the end
  // of the statement, before the code under test opens it.
  void WriteFile(const std::string& text) { std::ofstream(FilePath(), std::ios::binary) << text; }
  // What the program wrote (CR LF line ends on Windows, read back as LF).
  std::string FileText() const { return testing::ReadTextFile(FilePath()); }
  // The bytes as they are, for a file the program must leave alone.
  std::string FileBytes() const {
    const auto bytes = testing::ReadFileBytes(FilePath());
    return {bytes.begin(), bytes.end()};
  }

  testing::TempDir work_;
};

TEST_F(SettingsFileTest, PathIsInTheWorkFolder) {
  EXPECT_EQ(SettingsFilePath(Folder()), (work_.path() / "Parameters.ini").string());
}

// Leading blanks are skipped, then one sign and the digits up to the first other character count.
// So "0x10" stops at the x and gives 0, and "- 5" gives 0 because a blank follows the sign. Too
// large numbers stop at the limits of int.
TEST(ParseProfileInt, ConvertsLikeTheProfileReader) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"-1", -1},
      {"12abc", 12},
      {"   7", 7},
      {"\t 42", 42},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"+5", 5},
      {"3 4", 3},
      {"0x10", 0},
      {"- 5", 0},
      {"99999999999999", INT_MAX},
      {"-99999999999999", INT_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseProfileInt(c.text), c.value) << '"' << c.text << '"';
}

TEST_F(SettingsFileTest, WithoutAFileEveryKeyReadsItsDefault) {
  // Indexed by block byte and holding stored values, not list positions: the 2 for byte 31 is that
  // list's first entry.
  const int expected[kMenuSettingCount] = {0,  1,  1,  1, 0, 0, 0, 0, 16, 8,  6,  6,  8, 12, 10,
                                           16, 20, 10, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0, 0,  0,
                                           0,  2,  1,  4, 1, 1, 3, 0, 0,  22, 24, 16, 0, 0,  1};
  for (int byte = 0; byte < kMenuSettingCount; ++byte) {
    const MenuSetting& s = MenuSettingAt(byte);
    EXPECT_EQ(ReadProfileInt(Folder(), kMenuSection, s.key, s.file_default), expected[byte])
        << s.key;
  }
  EXPECT_FALSE(fs::exists(FilePath())) << "reading must not create the file";
}

TEST_F(SettingsFileTest, ReadsHandEditedValuesAndKeysWithBlanks) {
  // The 9 in [Other] would show up if sections were ignored. None of the values expected from this
  // file is 5, so a wrong fall to the default shows as well.
  WriteFile(
      "[Other]\nX OnOff=9\n"
      "[Menu]\nX OnOff=12abc\nKu OnOff=  -1\nka onoff=1\nSmart GPS=none\nHighway=\n");
  EXPECT_EQ(ReadProfileInt(Folder(), "Menu", "X OnOff", "5"), 12);
  EXPECT_EQ(ReadProfileInt(Folder(), "Menu", "Ku OnOff", "5"), -1);
  EXPECT_EQ(ReadProfileInt(Folder(), "Menu", "Ka OnOff", "5"), 1)
      << "keys are matched without case";
  // The key is there, so its text is converted and the default is not used; text without digits
  // gives 0.
  EXPECT_EQ(ReadProfileInt(Folder(), "Menu", "Smart GPS", "5"), 0);
  EXPECT_EQ(ReadProfileInt(Folder(), "Menu", "Highway", "5"), 0)
      << "an empty value is not a missing key";
  EXPECT_EQ(ReadProfileInt(Folder(), "Menu", "City1", "8"), 8);
  EXPECT_EQ(ReadProfileInt(Folder(), "Absent", "X OnOff", "3"), 3);
}

TEST_F(SettingsFileTest, WritingCreatesFileAndSectionAndKeepsEverythingElse) {
  ASSERT_TRUE(WriteProfileInt(Folder(), "Menu", "X OnOff", -1));
  EXPECT_EQ(FileText(), "[Menu]\nX OnOff=-1\n");

  WriteFile("; kept\n[Other]\nname=value\n\n[Menu]\nLanguage=0\nX OnOff=1\n");
  // Finds the existing line in spite of the different case and changes its value; the line keeps
  // its own spelling, as the search for "X OnOff=0" shows.
  ASSERT_TRUE(WriteProfileInt(Folder(), "Menu", "x onoff", 0));
  ASSERT_TRUE(WriteProfileInt(Folder(), "Menu", "Smart GPS", 255));
  const std::string text = FileText();
  EXPECT_NE(text.find("; kept"), std::string::npos) << text;
  EXPECT_NE(text.find("name=value"), std::string::npos) << text;
  EXPECT_NE(text.find("Language=0"), std::string::npos) << text;
  EXPECT_NE(text.find("X OnOff=0"), std::string::npos) << text;
  EXPECT_NE(text.find("Smart GPS=255"), std::string::npos) << text;
  EXPECT_EQ(ReadProfileInt(Folder(), "Menu", "X OnOff", "7"), 0);
  // No side file with this ending may remain once the write has succeeded.
  EXPECT_FALSE(fs::exists(FilePath().string() + ".new"));
}

TEST_F(SettingsFileTest, AFileThatCannotBeWrittenIsReported) {
  // A folder in the file's place: neither readable as a file nor replaceable.
  fs::create_directory(FilePath());
  EXPECT_FALSE(WriteProfileInt(Folder(), "Menu", "Language", 1));
  // A file that cannot be read counts as missing, so the default is returned without an error.
  EXPECT_EQ(ReadProfileInt(Folder(), "Menu", "Language", "0"), 0);
  EXPECT_TRUE(fs::is_directory(FilePath()));
}

TEST_F(SettingsFileTest, AFileThatWouldNotReadBackIsLeftAsItIs) {
  // "[English" lacks its "]": the section's name takes in the next line, and
  // written back it would take in one more line with every writing.
  const std::string damaged = "[Menu]\nLanguage=1\n[English\nx onoff=0\n[Other]\nkeep=1\n";
  WriteFile(damaged);
  EXPECT_FALSE(WriteProfileInt(Folder(), "Menu", "Language", 0));
  // Compared as raw bytes, since FileText would hide a change of line ends.
  EXPECT_EQ(FileBytes(), damaged);
  // Refusing to write does not stop reading: the undamaged line still gives 1 and not the default
  // 7.
  EXPECT_EQ(ReadProfileInt(Folder(), "Menu", "Language", "7"), 1);
}

TEST_F(SettingsFileTest, AMissingWorkFolderIsReported) {
  // The folder is not created on demand; the write just returns false.
  const fs::path gone = work_.path() / "gone";
  EXPECT_FALSE(WriteProfileInt(gone.string() + "/", "Menu", "Language", 1));
}

}  // namespace
}  // namespace velmora
