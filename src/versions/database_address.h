// Where the database starts in data memory. Models 3 and 4 have moved it
// twice; which layout a device has follows from its firmware.
#pragma once

#include <array>
#include <cstdint>

namespace velmora {

// layout: 1 or 2 as the firmware signature decided it, anything else unknown;
// then the firmware version decides.
std::uint32_t DatabaseAddressFor(int model, std::uint8_t layout,
                                 const std::array<std::uint8_t, 4>& fw_version);

struct DeviceIdentity;

// The installed device's database address (model, layout and firmware of the identity).
std::uint32_t GetDbAddress(const DeviceIdentity& identity);

// Models 3 and 4: the layout a firmware version given by its signature implies (1 or 2).
std::uint8_t LayoutForSignatureVersion(int model, const std::array<std::uint8_t, 4>& fw_version);

}  // namespace velmora
