// The versions a generated device or package carries, and their text forms as
// package names and the --simulate option write them ("0300", "220115").
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::packaging {

using VersionDigits = std::array<std::uint8_t, 4>;  // one decimal digit per byte
using DbVersionChars = std::array<char, 8>;         // the database header's eight characters

struct ComponentVersions {
  VersionDigits fw{0, 3, 0, 0};
  VersionDigits voice{0, 0, 0, 6};
  DbVersionChars db{'1', '0', '2', '2', '0', '1', '1', '5'};
  VersionDigits sig{0, 0, 0, 4};
};

// "0300" -> 00 03 00 00; false unless exactly four decimal digits.
bool ParseVersionDigits(std::string_view text, VersionDigits* out);
// Eight characters as they stand, or six: the date part, the first two then those of v1.0.
bool ParseDbVersion(std::string_view text, DbVersionChars* out);

std::string VersionDigitsText(const VersionDigits& version);  // "0300"
std::string DbVersionText(const DbVersionChars& version);     // all eight: "10220115"
std::string DbNameField(const DbVersionChars& version);       // the name's six: "220115"

}  // namespace velmora::packaging
