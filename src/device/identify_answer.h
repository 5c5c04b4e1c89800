// Layout of the device's answer to the identify command.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "device/device_identity.h"

namespace velmora {

inline constexpr std::string_view IDENTIFY_SIGNATURE = "Firmware Update";
inline constexpr int kIdentifySignatureOffset = 8;
inline constexpr int kIdentifyModelOffset = 24;
inline constexpr int kIdentifyFwVersionOffset = 26;
inline constexpr int kIdentifyDbVersionOffset = 30;
// The answer must reach at least this far to carry everything the program reads.
inline constexpr int kIdentifyAnswerUsedLength = 38;

bool IdentifyAnswerHasSignature(std::span<const std::uint8_t> answer);
// Records model code, firmware version and database characters; no other field.
void ApplyIdentifyAnswer(std::span<const std::uint8_t> answer, DeviceIdentity& identity);

}  // namespace velmora
