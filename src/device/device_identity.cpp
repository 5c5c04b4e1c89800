/*
 * Turns a device's raw version bytes and model code into display text and comparable numbers. Both
 * formatters ask IsMissing first, so a group of 0xFF bytes becomes the connection error text
 * instead of digits. ModelFieldText reads the model code and the old-type flag that
 * ApplyOldHardwareRule settles, so the rule comes first.
 */
#include "device/device_identity.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "device/model_catalogue.h"
#include "res/texts.h"

namespace velmora {

bool IsMissing(const std::array<std::uint8_t, 4>& version) {
  return std::all_of(version.begin(), version.end(), [](std::uint8_t b) { return b == 0xFF; });
}

bool IsMissing(const std::array<char, 8>& version) {
  // Where char is signed, such a byte reads as -1 and would not equal 0xFF without the cast.
  return std::all_of(version.begin(), version.end(),
                     [](char c) { return static_cast<std::uint8_t>(c) == 0xFF; });
}

std::string FormatVersion(const std::array<std::uint8_t, 4>& v) {
  if (IsMissing(v)) return std::string(txt::kConnectionError);
  char text[64];
  // Decimal without padding: bytes 1, 2, 0, 15 give "v12.015".
  std::snprintf(text, sizeof text, "v%d%d.%d%d", v[0], v[1], v[2], v[3]);
  return text;
}

namespace {

// The database characters come from the device as they are: a byte that is
// no printable ASCII is shown as U+FFFD, one per byte, so that every display
// (the window, the terminal, JSON) gets the same valid UTF-8 text.
void AppendDeviceChar(std::string& text, char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte <= 0x7E) {
    text += c;
  } else {
    text += "\xEF\xBF\xBD";
  }
}

}  // namespace

std::string FormatDbVersion(const std::array<char, 8>& v) {
  if (IsMissing(v)) return std::string(txt::kConnectionError);
  std::string text = "v";
  AppendDeviceChar(text, v[0]);
  text += '.';
  AppendDeviceChar(text, v[1]);
  text += ' ';
  // The characters "12ABCDEF" come out as "v1.2 ABCDEF".
  for (auto it = v.begin() + 2; it != v.end(); ++it) AppendDeviceChar(text, *it);
  return text;
}

std::uint32_t VersionNumber(const std::array<std::uint8_t, 4>& v) {
  // Widened before the shift, since a byte of 0x80 or more moved up by 24 does not fit a signed
  // int. A missing version gives 0xFFFFFFFF, the highest number possible.
  return (std::uint32_t{v[0]} << 24) | (std::uint32_t{v[1]} << 16) | (std::uint32_t{v[2]} << 8) |
         v[3];
}

void ApplyOldHardwareRule(DeviceIdentity& identity) {
  if (!IsValidModelCode(identity.nModel)) {
    // Once the code reads 4, this flag is what still tells an old device from a real model 4.
    identity.bOldHardware = 1;
    identity.nModel = 4;
  }
}

std::string ModelFieldText(const DeviceIdentity& identity) {
  const std::string name(GetModelName(identity.nModel, identity.bOldHardware != 0));
  const std::string_view old = "OldHardware";
  // Sizes are compared first because std::equal reads as many characters of old as name has.
  const bool is_old = name.size() == old.size() &&
                      std::equal(name.begin(), name.end(), old.begin(), [](char a, char b) {
                        return std::tolower(static_cast<unsigned char>(a)) ==
                               std::tolower(static_cast<unsigned char>(b));
                      });
  return is_old ? std::string(txt::kOldHardware) : name;
}

}  // namespace velmora
