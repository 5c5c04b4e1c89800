// The 8-bit additive checksum by which known images are recognised.
#pragma once

#include <cstdint>
#include <span>

namespace velmora {

// start plus every byte, modulo 256.
std::uint8_t Checksum8(std::span<const std::uint8_t> bytes, std::uint8_t start);

}  // namespace velmora
