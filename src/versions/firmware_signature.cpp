#include "versions/firmware_signature.h"

#include <algorithm>

#include "device/model_catalogue.h"

namespace velmora {

bool ReadFirmwareSignature(std::istream& firmware_dump, int model,
                           std::array<std::uint8_t, 4>& out) {
  if (ModelFor(model).fw_area_size == 0) return false;
  std::array<std::uint8_t, kSignatureLength> bytes{};
  firmware_dump.clear();
  firmware_dump.seekg(FirmwareSignatureOffset(model));
  firmware_dump.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
  if (!std::equal(std::begin(kSignatureMarker), std::end(kSignatureMarker), bytes.begin())) {
    return false;
  }
  if (static_cast<std::int8_t>(bytes[3]) != model) return false;
  std::copy(bytes.begin() + 4, bytes.end(), out.begin());
  return true;
}

}  // namespace velmora
