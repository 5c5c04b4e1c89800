/*
 * Converts component versions between their fixed-size arrays and their text forms. The parsers
 * choose by text length and leave the output untouched when they return false.
 */
#include "packaging/component_versions.h"

#include <algorithm>

namespace velmora::packaging {

bool ParseVersionDigits(std::string_view text, VersionDigits* out) {
  if (text.size() != 4) return false;
  // Collected in a local first, so "03x0", which fails at its third character, changes nothing in
  // the output.
  VersionDigits digits{};
  for (std::size_t i = 0; i < 4; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    digits[i] = static_cast<std::uint8_t>(text[i] - '0');
  }
  *out = digits;
  return true;
}

bool ParseDbVersion(std::string_view text, DbVersionChars* out) {
  if (text.size() == 6) {
    (*out)[0] = '1';
    (*out)[1] = '0';
    // The six characters follow the fixed "10", so "220115" becomes "10220115". Only the length is
    // checked; the characters are copied as they stand.
    std::copy(text.begin(), text.end(), out->begin() + 2);
    return true;
  }
  if (text.size() == 8) {
    std::copy(text.begin(), text.end(), out->begin());
    return true;
  }
  return false;
}

std::string VersionDigitsText(const VersionDigits& version) {
  std::string text;
  for (auto digit : version) {
    // A byte that is no digit (an unknown FF version) still gets one character.
    text += digit <= 9 ? static_cast<char>('0' + digit) : '?';
  }
  return text;
}

std::string DbVersionText(const DbVersionChars& version) {
  return std::string(version.begin(), version.end());
}

// Drops the first two characters, so parsing the result gives the same version back only if those
// were "10".
std::string DbNameField(const DbVersionChars& version) {
  return std::string(version.begin() + 2, version.end());
}

}  // namespace velmora::packaging
