// The firmware signature: eight bytes 0x110 before the end of the firmware
// area, a marker, the model code the firmware was built for, and its version.
#pragma once

#include <array>
#include <cstdint>
#include <istream>

namespace velmora {

inline constexpr std::uint8_t kSignatureMarker[3] = {0xA4, 0x5B, 0x6D};
inline constexpr std::uint32_t kSignatureLength = 8;

// True when the dump carries the signature of this model code; out then holds the version.
bool ReadFirmwareSignature(std::istream& firmware_dump, int model,
                           std::array<std::uint8_t, 4>& out);

}  // namespace velmora
