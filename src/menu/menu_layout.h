// The 45 bytes of the menu settings block: for each byte the key that keeps it
// in "Parameters.ini", the entries of the list that shows it in the settings
// dialog, and how a list position and a stored value meet. (Which controls of
// the dialog show a byte is the window's business: app/menu_controls.h.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

inline constexpr int kMenuSettingCount = 45;
// Bytes 31..44 are the extended settings that model and firmware may lock.
inline constexpr int kFirstExtendedByte = 31;

// Which entries a list holds.
enum class MenuEntryKind {
  kOnOff,            // "Вкл", "Вык"
  kLanguage,         // "Русский", "English"
  kDistance,         // "%dm" of base + step·n
  kSpeed,            // "%d Km/h" of base + step·n
  kOffThenSpeed,     // "Вык", then "%d Km/h" of base + step·n
  kStrelkaM,         // "Вкл", "ВыкMCK", "Вык"
  kSenseSpeedway,    // "4", "5"
  kSenseHighway,     // "1", "2", "3"
  kFilterIndicator,  // "График", "Значок F", "Вык"
  kAutoLcd,          // "off", "30Сек", "1Мин", "3Мин", "5Мин"
  kOffScreen,        // "Спидометр", "Темный экран"
};

// How a list position becomes the stored value.
enum class MenuConversion {
  kPlain,   // value = position
  kSwap02,  // positions 0 and 2 swap their values; 1 stays 1
  kOffset,  // value = position + offset
};

struct MenuSetting {
  const char* key;           // key in section "Menu"
  const char* file_default;  // what a read gives when the key is missing
  MenuEntryKind kind;
  int first_n = 0;  // generated entries: n runs first_n .. first_n + count − 1
  int count = 0;
  int base = 0;
  int step = 0;
  MenuConversion conversion = MenuConversion::kPlain;
  int offset = 0;
  int button_default = 0;  // the value "По умолч" puts into file and list
};

// The row of a byte 0..44.
const MenuSetting& MenuSettingAt(int byte);
std::string_view MenuLabel(int byte);
// Tooltip of the byte's list; empty for bytes 18..44, which have none.
std::string_view MenuTooltip(int byte);

// The entries of a byte's list, in list order; byte 41 has 30 speeds for model
// code 17 and 24 for every other code.
std::vector<std::string> MenuListEntries(int byte, int model);
int MenuListSize(int byte, int model);

// The conversions. Any position converts, −1 (no selection) included; a value
// converts to the position it would have, which may lie outside the list.
int MenuPositionToValue(int byte, int position);
int MenuValueToPosition(int byte, int value);

// The byte index whose key is `key` (ASCII case ignored, as in INI files), or -1.
int FindMenuSetting(std::string_view key);

}  // namespace velmora
