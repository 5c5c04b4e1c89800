// Where each component of an update package lies for the connected model.
// The per-model offsets come from the model catalogue, the header's layout
// from packages/package_header_layout.h; the firmware-length rule lives here.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "packages/package_header_layout.h"

namespace velmora {

// By the model code. GetFwLength reads the header into `header` (not model 1).
std::uint32_t GetFwLength(int model, const std::string& package_path, PackageHeader& header);
std::uint32_t GetFwPackageOffset(int model);
std::uint32_t GetVoicePackageOffset(int model);
std::uint32_t GetDbPackageOffset(int model);
std::uint32_t GetFwEnd(int model);

// Where a package's database goes in data memory. Models 3 and 4 decide by
// the package name's firmware field (four decimal digits); a field that is
// not four digits gives nothing for them (the pre-flight check refuses it).
bool PackageFwFieldIsDecimal(const std::array<char, 4>& fw_field);
std::uint32_t PackageDbAddressFor(int model, const std::array<char, 4>& fw_field);
// The same for a job's package.
inline std::uint32_t GetPackageDbAddress(int model, const std::array<char, 4>& fw_field) {
  return PackageDbAddressFor(model, fw_field);
}

}  // namespace velmora
