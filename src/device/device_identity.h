// What the program knows about one connected device: its model code and the
// versions of the components it holds, as the identify answer and the
// identification of its memory give them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace velmora {

struct DeviceIdentity {
  std::int8_t nModel = 0;           // model code 1..23; 0 = no device yet
  std::uint8_t nDataLayout = 0xFF;  // models 3 and 4: data layout 0, 1 or 2; 0xFF unknown
  std::int8_t bOldHardware = 0;     // 1 = a device of the old type
  std::array<std::uint8_t, 4> abFwVersion{0xFF, 0xFF, 0xFF, 0xFF};
  std::array<std::uint8_t, 4> abVoiceVersion{0xFF, 0xFF, 0xFF, 0xFF};
  std::array<char, 8> acDbVersion{'\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF'};
  std::array<std::uint8_t, 4> abSigVersion{0xFF, 0xFF, 0xFF, 0xFF};
};

// A version group whose bytes are all 0xFF is missing.
bool IsMissing(const std::array<std::uint8_t, 4>& version);
bool IsMissing(const std::array<char, 8>& version);
// "v%d%d.%d%d", or "Ошибка соединения!!" when missing.
std::string FormatVersion(const std::array<std::uint8_t, 4>& version);
// "v%c.%c %c%c%c%c%c%c", or "Ошибка соединения!!" when missing; a byte that
// is no printable ASCII shows as U+FFFD.
std::string FormatDbVersion(const std::array<char, 8>& version);
// The four version bytes as a big-endian number, for threshold comparisons.
std::uint32_t VersionNumber(const std::array<std::uint8_t, 4>& version);

// A model code outside 1..23 means a device of the old type, handled as model 4.
void ApplyOldHardwareRule(DeviceIdentity& identity);
// The model field's text: the model's name, or the old-type text.
std::string ModelFieldText(const DeviceIdentity& identity);

}  // namespace velmora
