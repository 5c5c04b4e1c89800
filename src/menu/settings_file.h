// "Parameters.ini": the hand-over point between the menu settings dialog and
// the menu job. One section, "Menu", one key per byte of the settings block,
// each value a signed decimal number. Users may edit the file by hand, so
// reading is lenient (see ParseProfileInt) and every value is range-checked
// only where it meets a list or a byte.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr const char* kSettingsFileName = "Parameters.ini";
inline constexpr const char* kMenuSection = "Menu";

// The work folder followed by "Parameters.ini", worked out anew at every call
// so that a changed work folder is followed at once.
std::string SettingsFilePath();

// Blanks skipped, an optional sign, then decimal digits up to the first other
// character; text without digits gives 0. Numbers beyond int saturate.
int ParseProfileInt(std::string_view text);

// Reads one key of the file and converts it; the default text stands in for a
// missing file, section or key (and for a file that cannot be read).
int ReadProfileInt(const char* section, const char* key, const char* default_text);

// Writes one key as "%d", creating the file or the section when missing.
// False when the file could not be written; an existing file that cannot be
// read is never replaced (its other keys would be lost).
bool WriteProfileInt(const char* section, const char* key, int value);

}  // namespace velmora
