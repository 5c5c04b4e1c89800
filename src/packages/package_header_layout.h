// The 16-byte header at the start of an update package, in one place: the
// updater reads it, the package tool writes and inspects it. Little-endian
// fields: byte 0 unused, then the firmware, voice pack and database lengths,
// then the signature block's length (two bytes); the rest is unused.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "device/model_catalogue.h"

namespace velmora {

inline constexpr std::uint32_t kHeaderFwLength = 1;
inline constexpr std::uint32_t kHeaderVoiceLength = 5;
inline constexpr std::uint32_t kHeaderDbLength = 9;
inline constexpr std::uint32_t kHeaderSigLength = 13;

struct PackageHeader {
  std::uint32_t dwFwLength = 0;  // models whose firmware length is not fixed
  std::uint32_t dwVoiceLength = 0;
  std::uint32_t dwDbLength = 0;
  std::uint16_t wSigLength = 0;  // model 8
};

using PackageHeaderBytes = std::array<std::uint8_t, kPackageHeaderSize>;

PackageHeader DecodePackageHeader(const PackageHeaderBytes& bytes);
// The header's bytes; the unused ones are zero.
PackageHeaderBytes EncodePackageHeader(const PackageHeader& header);

// Reads the first 16 bytes of the package into the header. A file that
// cannot be opened changes nothing; a shorter one fills only what it has.
void ReadPackageHeader(const std::string& package_path, PackageHeader& header);

}  // namespace velmora
