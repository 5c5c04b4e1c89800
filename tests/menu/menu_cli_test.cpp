// velmora-cli's menu, read and erase verbs, run as a user runs them, on a
// virtual device.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "menu/menu_layout.h"
#include "support/test_support.h"

namespace velmora {
namespace {

using testing::CommandResult;
using testing::RunProgram;

// Runs the real program once per Cli call. State passes between calls through the files in work_,
// which all calls in a test share, so the order of the commands matters.
class MenuCliTest : public ::testing::Test {
 protected:
  CommandResult Cli(std::vector<std::string> args) {
    // Global options have to stand before the verb, hence the insert at the front.
    args.insert(args.begin(), {"--work-dir", work_.str()});
    return RunProgram(VELMORA_CLI_PATH, args);
  }
  std::string SettingsText() const {
    return testing::ReadTextFile(work_.path() / "Parameters.ini");
  }

  testing::TempDir work_;
};

TEST_F(MenuCliTest, ShowMirrorsTheDeviceBlockIntoTheFileAndListsIt) {
  const std::string device = "5,fw=0112,image=" + (work_.path() / "dev5").string();
  const CommandResult result = Cli({"--simulate", device, "--json", "menu", "show"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto block = testing::ReadFileBytes(work_.path() / "dev5" / "settings.bin");
  ASSERT_EQ(block.size(), 1024u);
  const std::string file = SettingsText();
  // One newline belongs to the section header, which leaves 45 for the keys.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n') - 1, 45) << file;
  // Every key holds the device's byte as a signed number, and the listing says the same.
  for (int byte = 0; byte < 45; ++byte) {
    const std::string key = MenuSettingAt(byte).key;
    // The cast gives the file's signed form: a device byte 0xFF becomes -1.
    const int value = static_cast<std::int8_t>(block[byte]);
    EXPECT_NE(file.find(key + "=" + std::to_string(value) + "\n"), std::string::npos) << key;
    const auto at = result.out.find("\"key\":\"" + key + "\"");
    ASSERT_NE(at, std::string::npos) << key;
    // Both searches start at this key and must hit the same place. Looking for the number alone
    // could find it under a later key. The comma keeps 2 from matching 28.
    EXPECT_EQ(result.out.find("\"value\":" + std::to_string(value) + ",", at),
              result.out.find("\"value\":", at))
        << key;
  }
  // Firmware 01.12 of model 5 lets the dialog change two of the extended settings.
  for (const char* key : {"SenseHighway", "AEMSPD", "SenseSpeedway", "OSLAlert"}) {
    const auto at = result.out.find("\"key\":\"" + std::string(key) + "\"");
    const auto editable = result.out.find("\"editable\":", at);
    const bool expected = std::string(key) == "SenseHighway" || std::string(key) == "AEMSPD";
    // The text "editable": with its quotes and colon is 11 characters long, so the comparison
    // starts right at true (4 characters) or false (5).
    EXPECT_EQ(result.out.compare(editable + 11, expected ? 4 : 5, expected ? "true" : "false"), 0)
        << key;
  }

  const CommandResult text = Cli({"--simulate", device, "menu", "show"});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_NE(text.out.find("Highway"), std::string::npos);
  EXPECT_NE(text.out.find("Editable"), std::string::npos);
}

TEST_F(MenuCliTest, ShowReportsABlockThatCannotBeRead) {
  // 0x7FC000 is where model 8 keeps its settings block, 16 KiB below the end of its 8 MiB data
  // memory.
  const CommandResult result = Cli({"--simulate", "8,fail-read=1:0x7FC000", "menu", "show"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("Ошибка соединения!!"), std::string::npos) << result.err;
  // A failed read must not leave a file behind, or a later menu write would take it for the
  // device's settings.
  EXPECT_FALSE(std::filesystem::exists(work_.path() / "Parameters.ini"));
}

TEST_F(MenuCliTest, SetTakesListEntriesAndNumbersAndRefusesTheRest) {
  // Covers the accepted spellings: blanks around the equals sign, a key in lower case, an entry
  // without its space, and plain numbers. Speeds are stored in steps of 5, so 80km/h becomes 16
  // and 60 Km/h becomes 12.
  CommandResult result = Cli({"menu", "set", "Highway=1500m", "X OnOff = Вык", "atspd=80km/h",
                              "SenseSpeedway=5", "StrelkaM=0", "ASSPD=60 Km/h"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::string file = SettingsText();
  for (const char* line : {"Highway=28\n", "X OnOff=1\n", "ATSPD=16\n", "SenseSpeedway=5\n",
                           "StrelkaM=0\n", "ASSPD=12\n"}) {
    EXPECT_NE(file.find(line), std::string::npos) << line << file;
  }
  // The same label can stand for different numbers: "Вык" is 0 for StrelkaM but was stored as 1
  // for X OnOff above.
  EXPECT_NE(result.out.find("StrelkaM=0 (Вык)"), std::string::npos) << result.out;

  const std::string before = SettingsText();
  // The first four put a valid pair ahead of the bad one, to check that pairs are not stored one
  // by one before all have been accepted. SenseSpeedway=3 is refused although 5 was taken, so a
  // number must also belong to the setting's list.
  for (const std::vector<std::string>& bad : {
           std::vector<std::string>{"menu", "set", "Language=1", "OSL=21"},
           std::vector<std::string>{"menu", "set", "Language=1", "SenseSpeedway=3"},
           std::vector<std::string>{"menu", "set", "Language=1", "AEMSPD=150 Km/h"},
           std::vector<std::string>{"menu", "set", "Language=1", "NoSuchKey=1"},
           std::vector<std::string>{"menu", "set", "Language"},
           std::vector<std::string>{"menu"},
       }) {
    result = Cli(bad);
    EXPECT_EQ(result.exit_code, 64) << bad.back();
    EXPECT_FALSE(result.err.empty()) << bad.back();
  }
  EXPECT_EQ(SettingsText(), before) << "a refused command changes nothing";

  // The same pair was refused above without a model. Model 17 has a longer AEMSPD list, in which
  // 150 Km/h is 150 / 5 = 30.
  result = Cli({"menu", "set", "--model", "17", "AEMSPD=150 Km/h"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(SettingsText().find("AEMSPD=30\n"), std::string::npos);
}

TEST_F(MenuCliTest, ReadChangeAndWriteBackOnBothLocations) {
  // The two models keep the block in different memories: 8 in the data memory, 5 in the settings
  // memory.
  for (const char* model : {"8", "5"}) {
    SCOPED_TRACE(model);
    const auto folder = work_.path() / (std::string("dev") + model);
    const std::string device = std::string(model) + ",fw=0300,image=" + folder.string();
    // The show has to come first: it fills the file with the device's own bytes, so the write
    // below sends back current values for the keys that set does not touch.
    ASSERT_EQ(Cli({"--simulate", device, "menu", "show"}).exit_code, 0);
    CommandResult result =
        Cli({"menu", "set", "Highway=1500m", "Smart GPS=Вык", "ASSPD=200 Km/h", "SenseHighway=2"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    result = Cli({"--simulate", device, "menu", "write"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find("Обновлено"), std::string::npos) << result.err;

    const bool in_data = std::string(model) == "8";
    const auto memory = testing::ReadFileBytes(folder / (in_data ? "data.bin" : "settings.bin"));
    // The block starts at offset 0x7FC000 of data.bin, but at the very start of settings.bin.
    const std::uint8_t* block = memory.data() + (in_data ? 0x7FC000 : 0);
    // Bytes 8, 7, 40 and 34 hold Highway, Smart GPS, ASSPD and SenseHighway. ASSPD is 200 / 5 =
    // 40.
    EXPECT_EQ(block[8], 28);
    EXPECT_EQ(block[7], 1);
    EXPECT_EQ(block[40], 40);
    EXPECT_EQ(block[34], 2);
    // The rest of the 45 bytes are what the device held before.
    result = Cli({"--simulate", device, "--json", "menu", "show"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find(R"("key":"Highway","label":"Трасса","value":28,"shown":"1500m")"),
              std::string::npos);
    // The last byte of the 1024-byte block, well past the 45 settings. The memory was read after
    // the write, so this is what the write left there.
    EXPECT_EQ(block[1023], in_data ? 0x13 : 0x00);
    // The next model must not start with this one's values.
    std::filesystem::remove(work_.path() / "Parameters.ini");
  }
}

TEST_F(MenuCliTest, WriteWantsASettingsFileAndReportsAFailedJob) {
  // With no settings file there is nothing to send; the error names the command that creates one.
  CommandResult result = Cli({"--simulate", "8", "menu", "write"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("menu show"), std::string::npos) << result.err;

  // Set needs neither a device nor an existing file; it creates the file that both writes below
  // use.
  ASSERT_EQ(Cli({"menu", "set", "Highway=1500m"}).exit_code, 0);
  // 0x7FC008 is byte 8 of the block, the Highway value just set. Damage to a written byte is
  // reported with a different message from the failed read below.
  result = Cli({"--simulate", "8,bad-write=1:0x7FC008", "menu", "write"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("Oшибка проверить"), std::string::npos) << result.err;
  result = Cli({"--simulate", "5,fail-read=2:0x08080400", "menu", "write"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("Ошибка соединения!!"), std::string::npos) << result.err;
}

TEST_F(MenuCliTest, EraseWantsYesAndReadWritesTheWholeDataMemory) {
  // Without --yes the command counts as wrong usage, code 64, like a bad menu set.
  CommandResult result = Cli({"--simulate", "2", "erase"});
  EXPECT_EQ(result.exit_code, 64);
  EXPECT_NE(result.err.find("--yes"), std::string::npos);

  result = Cli({"--simulate", "2", "erase", "--yes"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // 2048 blocks of 1024 bytes make the 0x200000 bytes expected of the read below.
  EXPECT_NE(result.out.find("2048 blocks"), std::string::npos) << result.out;

  result = Cli({"--simulate", "1", "erase", "--yes"});
  // EraseDataMemory itself returns 0 for model 1, so the program has to turn this case into an
  // error of its own.
  EXPECT_EQ(result.exit_code, 2) << "model 1 has no data memory";

  const auto out = work_.path() / "copy.bin";
  result = Cli({"--simulate", "2", "read", "--out", out.string()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto bytes = testing::ReadFileBytes(out);
  EXPECT_EQ(bytes.size(), 0x200000u);
  // The read leaves two equal copies: the one named by --out and ReadFlashData.bin in the work
  // folder.
  EXPECT_EQ(testing::ReadFileBytes(work_.path() / "ReadFlashData.bin"), bytes);

  // Missing parent folders are not created, so the copy cannot be written and the command fails.
  result = Cli({"--simulate", "2", "read", "--out", (work_.path() / "no/such/dir/x.bin").string()});
  EXPECT_EQ(result.exit_code, 1);
}

}  // namespace
}  // namespace velmora
