/*
 * Finds the database's address by packing the four bytes of the firmware version into one number
 * and looking it up with the model and the layout.
 */
#include "versions/database_address.h"

#include "device/device_identity.h"
#include "device/model_catalogue.h"

namespace velmora {

std::uint32_t DatabaseAddressFor(int model, std::uint8_t layout,
                                 const std::array<std::uint8_t, 4>& fw_version) {
  return DatabaseAddressForLayout(model, layout, VersionNumber(fw_version));
}

std::uint32_t GetDbAddress(const DeviceIdentity& identity) {
  return DatabaseAddressFor(identity.nModel, identity.nDataLayout, identity.abFwVersion);
}

std::uint8_t LayoutForSignatureVersion(int model, const std::array<std::uint8_t, 4>& fw_version) {
  // A version equal to the threshold already has layout 2.
  return VersionNumber(fw_version) < ModelFor(model).layout_threshold ? 1 : 2;
}

}  // namespace velmora
