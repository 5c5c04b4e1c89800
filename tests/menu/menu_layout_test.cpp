/*
 * Checks the table that ties each menu byte to its profile key, its list of entries and the
 * conversion between a list position and the stored value. A table of expected rows drives the
 * broad test, which looks a byte up by number and by key, builds its list and converts its
 * positions there and back. Smaller tests pin down lists whose stored values differ from their
 * positions, a list whose length depends on the model, and some labels and tooltips. The calls
 * need no device and share no state.
 */
#include "menu/menu_layout.h"

#include <gtest/gtest.h>

#include "menu/settings_file.h"

namespace velmora {
namespace {

// One row per byte of the block, written from the device's menu rather than
// from the code: its key, its list's size, first and last entry,
// the entry that the file default shows, and what an unselected list (-1)
// converts to.
struct ByteRow {
  int byte;
  const char* key;
  int size;
  const char* first;
  const char* last;
  const char* default_entry;
  int no_selection_value;
};

// The last column shows what happens to an offset when nothing is selected. Byte 33 stores
// position + 4, so -1 becomes 3; byte 34 adds 1 and gives 0; byte 40 adds 12 and gives 11. Bytes
// 31 and 35 count downwards from 2, yet -1 stays -1 there and does not become 3.
constexpr ByteRow kRows[] = {
    {0, "Language", 2, "Русский", "English", "Русский", -1},
    {1, "X OnOff", 2, "Вкл", "Вык", "Вык", -1},
    {2, "Ku OnOff", 2, "Вкл", "Вык", "Вык", -1},
    {3, "Ka OnOff", 2, "Вкл", "Вык", "Вык", -1},
    {4, "K OnOff", 2, "Вкл", "Вык", "Вкл", -1},
    {5, "Strelka OnOff", 2, "Вкл", "Вык", "Вкл", -1},
    {6, "Laser", 2, "Вкл", "Вык", "Вкл", -1},
    {7, "Smart GPS", 2, "Вкл", "Вык", "Вкл", -1},
    {8, "Highway", 29, "100m", "1500m", "900m", -1},
    {9, "City1", 29, "100m", "1500m", "500m", -1},
    {10, "City2", 29, "100m", "1500m", "400m", -1},
    {11, "City3", 29, "100m", "1500m", "400m", -1},
    {12, "AOSPD", 15, "0 Km/h", "70 Km/h", "40 Km/h", -1},
    {13, "AMSPD", 15, "0 Km/h", "70 Km/h", "60 Km/h", -1},
    {14, "ACSPD", 19, "0 Km/h", "90 Km/h", "50 Km/h", -1},
    {15, "ATSPD", 25, "0 Km/h", "120 Km/h", "80 Km/h", -1},
    {16, "OSPD", 37, "20 Km/h", "200 Km/h", "120 Km/h", -1},
    {17, "OSL", 21, "0 Km/h", "20 Km/h", "10 Km/h", -1},
    {18, "LowPowerRadar", 2, "Вкл", "Вык", "Вкл", -1},
    {19, "SystemPotok", 2, "Вкл", "Вык", "Вкл", -1},
    {20, "StrelkaDB", 2, "Вкл", "Вык", "Вкл", -1},
    {21, "StrelkaVideo", 2, "Вкл", "Вык", "Вкл", -1},
    {22, "TrafficLight", 2, "Вкл", "Вык", "Вкл", -1},
    {23, "RailRoadCrossing", 2, "Вкл", "Вык", "Вкл", -1},
    {24, "MobileRadar", 2, "Вкл", "Вык", "Вкл", -1},
    {25, "PostDPS", 2, "Вкл", "Вык", "Вкл", -1},
    {26, "Autodoria", 2, "Вкл", "Вык", "Вкл", -1},
    {27, "DummyRadar", 2, "Вкл", "Вык", "Вкл", -1},
    {28, "Radar", 2, "Вкл", "Вык", "Вкл", -1},
    {29, "Platon", 2, "Вкл", "Вык", "Вкл", -1},
    {30, "ParkingControl", 2, "Вкл", "Вык", "Вкл", -1},
    {31, "StrelkaM", 3, "Вкл", "Вык", "Вкл", -1},
    {32, "Robot", 2, "Вкл", "Вык", "Вык", -1},
    {33, "SenseSpeedway", 2, "4", "5", "4", 3},
    {34, "SenseHighway", 3, "1", "3", "1", 0},
    {35, "FilterIndicator", 3, "График", "Вык", "Значок F", -1},
    {36, "AutoLcd", 5, "off", "5Мин", "3Мин", -1},
    {37, "OffScreen", 2, "Спидометр", "Темный экран", "Спидометр", -1},
    {38, "Animation", 2, "Вкл", "Вык", "Вкл", -1},
    {39, "GpsSpeedway", 29, "100m", "1500m", "1200m", -1},
    {40, "ASSPD", 29, "60 Km/h", "200 Km/h", "120 Km/h", 11},
    {41, "AEMSPD", 25, "Вык", "120 Km/h", "80 Km/h", -1},
    {42, "ExtraMuteGps", 23, "Вык", "110 Km/h", "Вык", -1},
    {43, "OSLAlert", 2, "Вкл", "Вык", "Вкл", -1},
    {44, "DistanceVoice", 2, "Вкл", "Вык", "Вык", -1},
};

TEST(MenuLayout, EveryByteHasItsKeyListEntriesAndConversion) {
  // A setting added to the menu needs a row here as well, or the test stops before comparing
  // anything.
  ASSERT_EQ(std::size(kRows), static_cast<std::size_t>(kMenuSettingCount));
  for (const ByteRow& row : kRows) {
    SCOPED_TRACE(row.key);
    const MenuSetting& s = MenuSettingAt(row.byte);
    EXPECT_STREQ(s.key, row.key);
    // The lookup by key has to lead back to the same byte, so two bytes sharing one key would fail
    // here.
    EXPECT_EQ(FindMenuSetting(row.key), row.byte);

    const auto entries = MenuListEntries(row.byte, 5);
    // Fatal on a mismatch, because front() and back() below are undefined on an empty list.
    ASSERT_EQ(static_cast<int>(entries.size()), row.size);
    EXPECT_EQ(MenuListSize(row.byte, 5), row.size);
    EXPECT_EQ(entries.front(), row.first);
    EXPECT_EQ(entries.back(), row.last);

    // The file default is a stored value in text form and not a position. For byte 40 it is 24,
    // which is position 24 - 12 = 12, and with entries 5 apart from 60 that is the entry 120 Km/h.
    const int default_position = MenuValueToPosition(row.byte, ParseProfileInt(s.file_default));
    // Both bounds must hold before the position is used as an index, since a negative one would
    // turn into a huge unsigned number.
    ASSERT_GE(default_position, 0);
    ASSERT_LT(default_position, row.size);
    EXPECT_EQ(entries[default_position], row.default_entry);

    EXPECT_EQ(MenuPositionToValue(row.byte, -1), row.no_selection_value);
    for (int position = 0; position < row.size; ++position) {
      const int value = MenuPositionToValue(row.byte, position);
      // A value has to fit the one byte it gets in the block, or it would lose its upper bits on
      // the way to the device.
      EXPECT_GE(value, 0);
      EXPECT_LE(value, 255);
      // Two positions that stored the same value would fail here, because the way back can give
      // just one of them.
      EXPECT_EQ(MenuValueToPosition(row.byte, value), position);
    }
  }
}

// Bytes 31 and 35 store 2 - position; bytes 33, 34 and 40 add 4, 1 and 12; bytes 8 and 41 store
// the position unchanged.
TEST(MenuLayout, SwappedAndShiftedListsStoreTheDevicesValues) {
  const struct {
    int byte, position, value;
  } cases[] = {
      {31, 0, 2},  {31, 1, 1},   {31, 2, 0},  {35, 0, 2}, {35, 1, 1},
      {35, 2, 0},  {33, 0, 4},   {33, 1, 5},  {34, 0, 1}, {34, 2, 3},
      {40, 0, 12}, {40, 28, 40}, {8, 16, 16}, {41, 0, 0}, {41, 24, 24},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MenuPositionToValue(c.byte, c.position), c.value) << c.byte << "/" << c.position;
  }
  // Values the list cannot show land outside it.
  EXPECT_EQ(MenuValueToPosition(31, 3), 3);
  // Nothing is clamped: 0 - 4 gives -4 and -1 - 12 gives -13, so callers must check the range
  // first. Byte 31 gives 3 back for 3, one past its last entry, and not 2 - 3 = -1.
  EXPECT_EQ(MenuValueToPosition(33, 0), -4);
  EXPECT_EQ(MenuValueToPosition(40, -1), -13);
}

TEST(MenuLayout, ExtraMuteListIsLongerOnModel17Only) {
  const auto pro = MenuListEntries(41, 17);
  ASSERT_EQ(pro.size(), 31u);
  EXPECT_EQ(pro[0], "Вык");
  // Position n stands for 5 * n Km/h after the first entry, so position 30 ends the longer list at
  // 150.
  EXPECT_EQ(pro[1], "5 Km/h");
  EXPECT_EQ(pro[30], "150 Km/h");
  EXPECT_EQ(MenuListSize(41, 17), 31);
  // Neither another model nor the neighbouring list of the same model gets the extra entries.
  EXPECT_EQ(MenuListEntries(41, 22).size(), 25u);
  EXPECT_EQ(MenuListEntries(42, 17).size(), 23u);
}

TEST(MenuLayout, LabelsAndTooltipsBelongToTheirBytes) {
  EXPECT_EQ(MenuLabel(0), "Язык ");
  EXPECT_EQ(MenuLabel(40), "AвтоМагистраль");
  EXPECT_EQ(MenuLabel(44), "Оповещ. дист");
  EXPECT_EQ(MenuTooltip(0), "Язык МЕНЮ радар-детектора");
  EXPECT_EQ(MenuTooltip(16),
            "Максимальная скорость, при превышении будет раздаваться предупреждение");
  EXPECT_TRUE(MenuTooltip(17).starts_with("Значение превышения ограничения скорости."));
  EXPECT_TRUE(MenuTooltip(18).empty());
  // The case of a key is ignored but its blanks count.
  EXPECT_EQ(FindMenuSetting("x onoff"), 1);
  EXPECT_EQ(FindMenuSetting("XOnOff"), -1);
}

}  // namespace
}  // namespace velmora
