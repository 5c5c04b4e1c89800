// The known-image tables: firmware of models 1 to 4 and voice packs of models
// 2 to 4 are recognised by the 8-bit sum of a fixed number of bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace velmora {

struct KnownImageRow {
  std::uint32_t dwLength;  // number of bytes summed
  std::uint8_t bSum;       // expected 8-bit sum of those bytes
  std::array<std::uint8_t, 4> abVersion;
};

// Firmware rows sum from offset 0x3000 of the firmware dump.
inline constexpr std::uint32_t kKnownFirmwareStart = 0x3000;
// Voice rows sum from offset 0 of the data dump.
inline constexpr std::uint32_t kKnownVoiceStart = 0;

// The firmware table of a model code 1..4; empty for every other code.
std::span<const KnownImageRow> KnownFirmwareTable(int model);
// The voice table (models 2, 3 and 4).
std::span<const KnownImageRow> KnownVoiceTable();

}  // namespace velmora
