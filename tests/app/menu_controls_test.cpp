// The menu settings dialog's controls of each byte of the settings block:
// the list that shows it and the label beside it.
#include "app/menu_controls.h"

#include <gtest/gtest.h>

#include <iterator>

#include "menu/menu_layout.h"

namespace velmora {
namespace {

// One row per byte, written from the dialog rather than from the code: the
// byte, its key in the settings file, and the id of its list.
struct ListRow {
  int byte;
  const char* key;
  int list_id;
};

constexpr ListRow kLists[] = {
    {0, "Language", 1019},
    {1, "X OnOff", 1033},
    {2, "Ku OnOff", 1034},
    {3, "Ka OnOff", 1035},
    {4, "K OnOff", 1036},
    {5, "Strelka OnOff", 1037},
    {6, "Laser", 1038},
    {7, "Smart GPS", 1050},
    {8, "Highway", 1023},
    {9, "City1", 1039},
    {10, "City2", 1040},
    {11, "City3", 1041},
    {12, "AOSPD", 1043},
    {13, "AMSPD", 1044},
    {14, "ACSPD", 1045},
    {15, "ATSPD", 1046},
    {16, "OSPD", 1048},
    {17, "OSL", 1049},
    {18, "LowPowerRadar", 1031},
    {19, "SystemPotok", 1032},
    {20, "StrelkaDB", 1042},
    {21, "StrelkaVideo", 1051},
    {22, "TrafficLight", 1053},
    {23, "RailRoadCrossing", 1054},
    {24, "MobileRadar", 1055},
    {25, "PostDPS", 1058},
    {26, "Autodoria", 1059},
    {27, "DummyRadar", 1060},
    {28, "Radar", 1061},
    {29, "Platon", 1062},
    {30, "ParkingControl", 1063},
    {31, "StrelkaM", 1047},
    {32, "Robot", 1052},
    {33, "SenseSpeedway", 1065},
    {34, "SenseHighway", 1067},
    {35, "FilterIndicator", 1069},
    {36, "AutoLcd", 1070},
    {37, "OffScreen", 1071},
    {38, "Animation", 1072},
    {39, "GpsSpeedway", 1024},
    {40, "ASSPD", 1080},
    {41, "AEMSPD", 1082},
    {42, "ExtraMuteGps", 1084},
    {43, "OSLAlert", 1089},
    {44, "DistanceVoice", 1087},
};

TEST(MenuControls, EveryByteHasItsOwnList) {
  ASSERT_EQ(std::size(kLists), static_cast<std::size_t>(kMenuSettingCount));
  for (const ListRow& row : kLists) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(FindMenuSetting(row.key), row.byte);
    EXPECT_EQ(MenuControlsOf(row.byte).list, row.list_id);
  }
}

TEST(MenuControls, LabelsWithAnIdOfTheirOwn) {
  EXPECT_EQ(MenuControlsOf(43).label, 1088);
  EXPECT_EQ(MenuControlsOf(44).label, 1086);
  EXPECT_EQ(MenuControlsOf(30).label, 0);
}

}  // namespace
}  // namespace velmora
