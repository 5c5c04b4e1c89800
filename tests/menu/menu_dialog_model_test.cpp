/*
 * Drives MenuDialogModel without a window and compares its three views of the 45 settings: the
 * lists, the settings file and the block to send. A test usually puts values into the file, builds
 * the model, fills the lists for a device model, then selects and stores. List positions and
 * stored values are different things, and several tests rest on that difference.
 */
#include "menu/menu_dialog_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "device/device_identity.h"
#include "menu/menu_block.h"
#include "menu/settings_file.h"
#include "support/test_support.h"

namespace velmora {
namespace {

using Version = std::array<std::uint8_t, 4>;

class MenuDialogModelTest : public ::testing::Test {
 protected:
  std::string Folder() const { return work_.folder(); }
  // A missing key reads as the setting's own file default, so this never shows that a key is
  // absent.
  int FileValue(int byte) const {
    const MenuSetting& s = MenuSettingAt(byte);
    return ReadProfileInt(Folder(), kMenuSection, s.key, s.file_default);
  }
  // ASSERT_TRUE needs a void function, and on failure it leaves only this helper; the calling test
  // goes on.
  void SetFileValue(int byte, int value) {
    ASSERT_TRUE(WriteProfileInt(Folder(), kMenuSection, MenuSettingAt(byte).key, value));
  }
  // A selection of -1 means that no entry fits the value, and must not be used as an index.
  static std::string Selected(const MenuDialogModel& model, int byte) {
    const MenuList& list = model.List(byte);
    return list.selection < 0 ? "(none)" : list.entries[list.selection];
  }

  testing::TempDir work_;
};

TEST_F(MenuDialogModelTest, ModelAndFirmwareDecideWhichExtendedSettingsMayChange) {
  const struct {
    int model;
    Version version;
    std::vector<int> enabled_extended;
  } cases[] = {
      {17, {0, 1, 2, 9}, {31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44}},
      {17, {0, 1, 2, 8}, {}},
      {22, {0, 0, 0, 2}, {31, 32, 34, 36, 37, 39, 40, 41, 42, 43, 44}},
      {22, {0, 0, 0, 1}, {}},
      {5, {0, 1, 1, 1}, {}},
      {5, {0, 1, 1, 2}, {34, 41}},
      {8, {0, 1, 7, 2}, {34, 41}},
      {8, {0, 1, 7, 1}, {}},
      {12, {9, 9, 9, 9}, {34, 41}},
      {23, {9, 9, 9, 9}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "model " << c.model << " version " << MenuFirmwareVersion(c.version));
    MenuDialogModel model(Folder());
    model.FillLists(c.model);
    model.ApplyModelRules(c.model, c.version);
    for (int byte = 0; byte < kMenuSettingCount; ++byte) {
      // Settings below kFirstExtendedByte stay enabled for every model and version in the table.
      const bool expected = byte < kFirstExtendedByte ||
                            std::find(c.enabled_extended.begin(), c.enabled_extended.end(), byte) !=
                                c.enabled_extended.end();
      EXPECT_EQ(model.List(byte).enabled, expected) << "byte " << byte;
    }
  }
}

TEST_F(MenuDialogModelTest, OpeningForModel17ShowsTheLongExtraMuteList) {
  SetFileValue(41, 30);
  MenuDialogModel model(Folder());
  // This one call does the work of FillLists and ApplyModelRules, so both the entries and the
  // enabled flag are checked.
  model.OnInitDialog(17, {0, 2, 0, 0});
  const MenuList& list = model.List(41);
  // "Вык" and then steps of 5 up to 150 Km/h: value 30 is the last of 31 entries.
  ASSERT_EQ(list.entries.size(), 31u);
  EXPECT_EQ(list.entries.front(), "Вык");
  EXPECT_EQ(list.entries.back(), "150 Km/h");
  EXPECT_EQ(Selected(model, 41), "150 Km/h");
  EXPECT_TRUE(list.enabled);
}

TEST_F(MenuDialogModelTest, ListsShowTheFileAndStoreWhatTheyShow) {
  SetFileValue(8, 2);    // 200m
  SetFileValue(31, 0);   // "Вык", the last entry
  SetFileValue(33, 5);   // "5"
  SetFileValue(40, 12);  // "60 Km/h"
  MenuDialogModel model(Folder());
  model.FillLists(8);
  EXPECT_EQ(Selected(model, 8), "200m");
  EXPECT_EQ(Selected(model, 31), "Вык");
  EXPECT_EQ(Selected(model, 33), "5");
  EXPECT_EQ(Selected(model, 40), "60 Km/h");
  EXPECT_EQ(Selected(model, 36), "3Мин") << "a missing key shows its default";

  model.Select(8, 28);  // 1500m
  // Select takes a list position, not a value. Position 0 of byte 35 is stored as 2, and position
  // 2 of byte 34 as 3.
  model.Select(35, 0);  // "График"
  model.Select(34, 2);  // "3"
  ASSERT_TRUE(model.OnOk());
  const auto send = model.BuildSendBlock();
  EXPECT_EQ(send[8], 28);
  EXPECT_EQ(send[35], 2);
  EXPECT_EQ(send[34], 3);
  EXPECT_EQ(send[31], 0);
  EXPECT_EQ(send[40], 12);
  // After OnOk the file and the block must agree on all 45 values, including those nobody
  // selected.
  for (int byte = 0; byte < kMenuSettingCount; ++byte) {
    EXPECT_EQ(FileValue(byte), send[byte]) << "byte " << byte;
  }
}

TEST_F(MenuDialogModelTest, AValueTheListCannotShowIsKeptNotInvented) {
  SetFileValue(1, -1);   // a device byte 0xFF
  SetFileValue(17, 77);  // beyond the list's 20 Km/h
  SetFileValue(33, -1);
  SetFileValue(40, 3);
  MenuDialogModel model(Folder());
  model.FillLists(8);
  // None of these values has an entry, so nothing is selected. OnOk must then keep the old value
  // and store neither the -1 of the selection nor the first entry.
  for (int byte : {1, 17, 33, 40}) EXPECT_EQ(model.List(byte).selection, -1) << byte;
  ASSERT_TRUE(model.OnOk());
  EXPECT_EQ(FileValue(1), -1);
  EXPECT_EQ(FileValue(17), 77);
  EXPECT_EQ(FileValue(33), -1);
  EXPECT_EQ(FileValue(40), 3);
  const auto send = model.BuildSendBlock();
  // The file's -1 goes back to the device as the byte 0xFF it came from.
  EXPECT_EQ(send[1], 0xFF);
  EXPECT_EQ(send[17], 77);
  EXPECT_EQ(send[33], 0xFF);
  EXPECT_EQ(send[40], 3);
}

TEST_F(MenuDialogModelTest, DefaultsPutTheSameValuesIntoFileAndLists) {
  // Starting from 1 everywhere shows that OnDefaults overwrites existing keys, wherever the
  // default is not 1 itself.
  for (int byte = 0; byte < kMenuSettingCount; ++byte) SetFileValue(byte, 1);
  MenuDialogModel model(Folder());
  model.FillLists(8);
  ASSERT_TRUE(model.OnDefaults());
  const int expected[kMenuSettingCount] = {0,  1,  1,  1, 0, 0, 0, 0, 16, 8,  6,  6,  8, 12, 10,
                                           16, 20, 10, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0, 0,  0,
                                           0,  1,  1,  4, 1, 1, 3, 0, 0,  22, 24, 16, 0, 0,  1};
  for (int byte = 0; byte < kMenuSettingCount; ++byte) {
    EXPECT_EQ(FileValue(byte), expected[byte]) << "byte " << byte;
    EXPECT_EQ(model.ValueOf(byte), expected[byte]) << "byte " << byte;
    // Each default must have an entry in model 8's lists; otherwise the selection would be -1.
    EXPECT_GE(model.List(byte).selection, 0) << "byte " << byte;
  }
  EXPECT_EQ(Selected(model, 31), "ВыкMCK");
  EXPECT_EQ(Selected(model, 33), "4");
  EXPECT_EQ(Selected(model, 34), "1");
  EXPECT_EQ(Selected(model, 40), "120 Km/h");
  EXPECT_EQ(Selected(model, 43), "Вкл");
}

TEST_F(MenuDialogModelTest, SaveWritesTheFile) {
  MenuDialogModel model(Folder());
  model.FillLists(5);
  model.Select(0, 1);
  // SaveLists stores the selection by itself, without OnOk.
  ASSERT_TRUE(model.SaveLists());
  EXPECT_EQ(FileValue(0), 1);
}

TEST_F(MenuDialogModelTest, AnUnwritableFileIsReportedByOkSaveAndDefaults) {
  // A folder in the file's place makes writing fail even for a user whom file permissions would
  // not stop.
  std::filesystem::create_directory(SettingsFilePath(Folder()));
  MenuDialogModel model(Folder());
  model.FillLists(8);
  EXPECT_FALSE(model.SaveLists());
  EXPECT_FALSE(model.OnDefaults());
  // Byte 40 defaults to 24, that is 120 Km/h. The lists change even though the file could not, so
  // a false result does not mean that the model is unchanged.
  EXPECT_EQ(model.ValueOf(40), 24) << "the lists show the defaults all the same";
  EXPECT_FALSE(model.OnOk());
}

}  // namespace
}  // namespace velmora
