#include "versions/checksum.h"

namespace velmora {

std::uint8_t Checksum8(std::span<const std::uint8_t> bytes, std::uint8_t start) {
  // Summed in a wide register: the modulo is taken once, at the end.
  std::uint32_t sum = start;
  for (const std::uint8_t byte : bytes) sum += byte;
  return static_cast<std::uint8_t>(sum);
}

}  // namespace velmora
