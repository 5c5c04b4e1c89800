/*
 * Checks an identify answer for the signature text and copies its model and version fields into
 * the device identity.
 */
#include "device/identify_answer.h"

#include <algorithm>
#include <cstring>

namespace velmora {

bool IdentifyAnswerHasSignature(std::span<const std::uint8_t> answer) {
  if (answer.size() < static_cast<std::size_t>(kIdentifyAnswerUsedLength)) return false;
  return std::memcmp(answer.data() + kIdentifySignatureOffset, IDENTIFY_SIGNATURE.data(),
                     IDENTIFY_SIGNATURE.size()) == 0;
}

// Checks no length itself: the answer must hold 38 bytes, as the database characters end at 30 +
// 8.
void ApplyIdentifyAnswer(std::span<const std::uint8_t> answer, DeviceIdentity& identity) {
  // Read as signed, so 0xFF becomes -1.
  identity.nModel = static_cast<std::int8_t>(answer[kIdentifyModelOffset]);
  std::copy_n(answer.begin() + kIdentifyFwVersionOffset, 4, identity.abFwVersion.begin());
  std::copy_n(answer.begin() + kIdentifyDbVersionOffset, 8, identity.acDbVersion.begin());
}

}  // namespace velmora
