/*
 * Describes the menu settings in one table, indexed by their byte in the block, and derives list
 * entries, list sizes and value conversions from it. A list position and a stored value are
 * different numbers for some settings, so callers go through MenuPositionToValue and
 * MenuValueToPosition. List lengths can depend on the model, while the conversions depend on the
 * byte alone.
 */
#include "menu/menu_layout.h"

#include <array>
#include <climits>
#include <cstdio>

#include "res/menu_texts.h"

namespace velmora {
namespace {

using K = MenuEntryKind;
using C = MenuConversion;

// Without a button value the default is read from the digit in def, so "1" gives 1; def must
// therefore be a single digit. MenuListEntries puts the on text first, which makes position 0 mean
// on.
constexpr MenuSetting OnOff(const char* key, const char* def, int button = -1) {
  MenuSetting s{key, def, K::kOnOff};
  s.count = 2;
  s.button_default = button >= 0 ? button : def[0] - '0';
  return s;
}

// Entry n shows base + step * n, for n from first_n to first_n + count - 1. "OSPD" has base 20,
// step 5 and 37 entries, so it runs from 20 to 200.
constexpr MenuSetting Generated(const char* key, const char* def, K kind, int first_n, int count,
                                int base, int step, int button) {
  MenuSetting s{key, def, kind};
  s.first_n = first_n;
  s.count = count;
  s.base = base;
  s.step = step;
  s.button_default = button;
  return s;
}

// 29 entries from 100 to 1500 in steps of 50; the default 16 of "Highway" stands for 900.
constexpr MenuSetting Distance(const char* key, const char* def, int button) {
  return Generated(key, def, K::kDistance, 0, 29, 100, 50, button);
}

// The count must match the length of the text array for this kind: MenuListSize reports the count,
// but MenuListEntries returns the whole array.
constexpr MenuSetting Fixed(const char* key, const char* def, K kind, int count, C conversion,
                            int offset, int button) {
  MenuSetting s{key, def, kind};
  s.count = count;
  s.conversion = conversion;
  s.offset = offset;
  s.button_default = button;
  return s;
}

// File defaults and "По умолч" values differ at bytes 31 and 43: the file
// reads "2" ("Вкл") and "0" where the button sets 1 ("ВыкMCK") and 0. The
// file default of "OSLAlert" is "0" ("Вкл"), inside its two-entry list and
// equal to the button's value. Byte 33's button value is 4 ("4") and byte 34's
// is 1 ("1"): file and list then say the same thing after "По умолч".
constexpr std::array<MenuSetting, kMenuSettingCount> kSettings = {{
    Fixed("Language", "0", K::kLanguage, 2, C::kPlain, 0, 0),
    OnOff("X OnOff", "1"),
    OnOff("Ku OnOff", "1"),
    OnOff("Ka OnOff", "1"),
    OnOff("K OnOff", "0"),
    OnOff("Strelka OnOff", "0"),
    OnOff("Laser", "0"),
    OnOff("Smart GPS", "0"),
    Distance("Highway", "16", 16),
    Distance("City1", "8", 8),
    Distance("City2", "6", 6),
    Distance("City3", "6", 6),
    Generated("AOSPD", "8", K::kSpeed, 0, 15, 0, 5, 8),
    Generated("AMSPD", "12", K::kSpeed, 0, 15, 0, 5, 12),
    Generated("ACSPD", "10", K::kSpeed, 0, 19, 0, 5, 10),
    Generated("ATSPD", "16", K::kSpeed, 0, 25, 0, 5, 16),
    Generated("OSPD", "20", K::kSpeed, 0, 37, 20, 5, 20),
    Generated("OSL", "10", K::kSpeed, 0, 21, 0, 1, 10),
    OnOff("LowPowerRadar", "0"),
    OnOff("SystemPotok", "0"),
    OnOff("StrelkaDB", "0"),
    OnOff("StrelkaVideo", "0"),
    OnOff("TrafficLight", "0"),
    OnOff("RailRoadCrossing", "0"),
    OnOff("MobileRadar", "0"),
    OnOff("PostDPS", "0"),
    OnOff("Autodoria", "0"),
    OnOff("DummyRadar", "0"),
    OnOff("Radar", "0"),
    OnOff("Platon", "0"),
    OnOff("ParkingControl", "0"),
    Fixed("StrelkaM", "2", K::kStrelkaM, 3, C::kSwap02, 0, 1),
    OnOff("Robot", "1"),
    Fixed("SenseSpeedway", "4", K::kSenseSpeedway, 2, C::kOffset, 4, 4),
    Fixed("SenseHighway", "1", K::kSenseHighway, 3, C::kOffset, 1, 1),
    Fixed("FilterIndicator", "1", K::kFilterIndicator, 3, C::kSwap02, 0, 1),
    Fixed("AutoLcd", "3", K::kAutoLcd, 5, C::kPlain, 0, 3),
    Fixed("OffScreen", "0", K::kOffScreen, 2, C::kPlain, 0, 0),
    OnOff("Animation", "0"),
    Distance("GpsSpeedway", "22", 22),
    [] {
      // The list starts at n = 12, which is 60, and ends at n = 40, which is 200. The offset
      // equals first_n, so the stored value is n itself: the default 24 selects position 12 and
      // shows 120.
      MenuSetting s = Generated("ASSPD", "24", K::kSpeed, 12, 29, 0, 5, 24);
      s.conversion = C::kOffset;
      s.offset = 12;
      return s;
    }(),
    Generated("AEMSPD", "16", K::kOffThenSpeed, 1, 24, 0, 5, 16),
    Generated("ExtraMuteGps", "0", K::kOffThenSpeed, 1, 22, 0, 5, 0),
    OnOff("OSLAlert", "0"),
    OnOff("DistanceVoice", "1"),
}};

// Model code 17 offers "АвтоЭкстра MUTE" up to 150 Km/h.
constexpr int kLongExtraMuteModel = 17;
// Counts the speeds without the off entry: n from 1 to 30 in steps of 5 ends at 150, against 110
// for the 22 entries of other models.
constexpr int kLongExtraMuteCount = 30;

// The format must take exactly one int. Text beyond 31 bytes is cut off.
std::string Format(const char* format, int number) {
  char text[32];
  std::snprintf(text, sizeof text, format, number);
  return text;
}

template <std::size_t N>
std::vector<std::string> Texts(const std::string_view (&texts)[N]) {
  return {std::begin(texts), std::end(texts)};
}

// Indexes the table unchecked; both callers have passed the byte through MenuSettingAt first.
int GeneratedCount(int byte, int model) {
  if (byte == 41 && model == kLongExtraMuteModel) return kLongExtraMuteCount;
  return kSettings[byte].count;
}

// Folds only A to Z, whatever the locale; other bytes must match exactly.
bool IsAsciiEqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Throws std::out_of_range for a bad byte; a negative one becomes a huge index in the cast and is
// caught too.
const MenuSetting& MenuSettingAt(int byte) { return kSettings.at(static_cast<std::size_t>(byte)); }

std::string_view MenuLabel(int byte) {
  MenuSettingAt(byte);  // range check
  return txt::kMenuLabels[byte];
}

// Unlike MenuLabel, gives an empty text for a byte outside its table instead of throwing.
std::string_view MenuTooltip(int byte) {
  if (byte < 0 || byte >= static_cast<int>(std::size(txt::kMenuTooltips))) return {};
  return txt::kMenuTooltips[byte];
}

std::vector<std::string> MenuListEntries(int byte, int model) {
  const MenuSetting& s = MenuSettingAt(byte);
  std::vector<std::string> entries;
  switch (s.kind) {
    case K::kOnOff:
      return {std::string(txt::kMenuOn), std::string(txt::kMenuOff)};
    case K::kLanguage:
      return Texts(txt::kMenuLanguages);
    case K::kStrelkaM:
      return Texts(txt::kMenuStrelkaM);
    case K::kSenseSpeedway:
      return Texts(txt::kMenuSenseSpeedway);
    case K::kSenseHighway:
      return Texts(txt::kMenuSenseHighway);
    case K::kFilterIndicator:
      return Texts(txt::kMenuFilterIndicator);
    case K::kAutoLcd:
      return Texts(txt::kMenuAutoLcd);
    case K::kOffScreen:
      return Texts(txt::kMenuOffScreen);
    case K::kOffThenSpeed:
      // Off takes position 0 and the speeds start at n = 1, so position and n agree: position 16
      // of "AEMSPD" shows 80.
      entries.emplace_back(txt::kMenuOff);
      [[fallthrough]];
    case K::kSpeed:
    case K::kDistance: {
      const char* format =
          s.kind == K::kDistance ? txt::kMenuDistanceFormat : txt::kMenuSpeedFormat;
      const int count = GeneratedCount(byte, model);
      for (int n = s.first_n; n < s.first_n + count; ++n) {
        entries.push_back(Format(format, s.base + s.step * n));
      }
      return entries;
    }
  }
  return entries;
}

int MenuListSize(int byte, int model) {
  const MenuSetting& s = MenuSettingAt(byte);
  const int count = s.kind == K::kOnOff ? 2 : GeneratedCount(byte, model);
  // The off entry is not part of the count: byte 41 has 31 entries on model 17 and 23 on others.
  return s.kind == K::kOffThenSpeed ? count + 1 : count;
}

int MenuPositionToValue(int byte, int position) {
  const MenuSetting& s = MenuSettingAt(byte);
  switch (s.conversion) {
    case C::kPlain:
      return position;
    case C::kSwap02:
      // Exchanges 0 and 2 and leaves 1 alone, so the same formula serves both directions. Anything
      // outside 0 to 2 passes through unchanged.
      return position >= 0 && position <= 2 ? 2 - position : position;
    case C::kOffset:
      return position + s.offset;
  }
  return position;
}

// Undoes MenuPositionToValue but does not check the result against the list. A value of 2 for byte
// 33 gives position -2, which the caller has to treat as no entry.
int MenuValueToPosition(int byte, int value) {
  const MenuSetting& s = MenuSettingAt(byte);
  switch (s.conversion) {
    case C::kPlain:
      return value;
    case C::kSwap02:
      return value >= 0 && value <= 2 ? 2 - value : value;
    case C::kOffset: {
      // Values come from a file a user may have edited: keep the sum in range.
      const long long position = static_cast<long long>(value) - s.offset;
      // Only the lower end needs a limit, because no offset in the table is negative: INT_MIN less
      // 12 would not fit an int.
      return position < INT_MIN ? INT_MIN : static_cast<int>(position);
    }
  }
  return value;
}

// Returns the byte of the setting, or -1 for an unknown key.
int FindMenuSetting(std::string_view key) {
  for (int byte = 0; byte < kMenuSettingCount; ++byte) {
    if (IsAsciiEqualNoCase(kSettings[byte].key, key)) return byte;
  }
  return -1;
}

}  // namespace velmora
