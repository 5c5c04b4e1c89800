#include "versions/database_address.h"

#include "device/model_catalogue.h"
#include "device/shared_state.h"

namespace velmora {
namespace {

constexpr std::uint32_t kLayout2Address = 0x410000;
constexpr std::uint32_t kLayout1Address = 0x300000;
constexpr std::uint32_t kOldestAddress = 0x190000;
// Firmware below v02.10 on an undetermined layout still has the oldest database place.
constexpr std::uint32_t kOldestLayoutBelow = 0x00020100;

}  // namespace

std::uint32_t DatabaseAddressFor(int model, std::uint8_t layout,
                                 const std::array<std::uint8_t, 4>& fw_version) {
  if (model != 3 && model != 4) return FixedDatabaseAddress(model);
  if (layout == 2) return kLayout2Address;
  if (layout == 1) return kLayout1Address;
  return VersionNumber(fw_version) < kOldestLayoutBelow ? kOldestAddress : kLayout1Address;
}

std::uint32_t GetDbAddress() {
  return DatabaseAddressFor(g_Device.nModel, g_Device.nDataLayout, g_Device.abFwVersion);
}

std::uint8_t LayoutForSignatureVersion(int model, const std::array<std::uint8_t, 4>& fw_version) {
  return VersionNumber(fw_version) < ModelFor(model).layout_threshold ? 1 : 2;
}

}  // namespace velmora
