// The update package: its 16-byte header and where each component lies in
// it for the connected model. The per-model offsets come from the model
// catalogue; only the header and the firmware-version rule live here.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace velmora {

struct PackageHeader {
  std::uint32_t dwFwLength = 0;  // models whose firmware length is not fixed
  std::uint32_t dwVoiceLength = 0;
  std::uint32_t dwDbLength = 0;
  std::uint16_t wSigLength = 0;  // model 8
};

// Reads the first 16 bytes of the package into the header. A file that
// cannot be opened changes nothing; a shorter one fills only what it has.
void ReadPackageHeader(const std::string& package_path, PackageHeader& header);
// Decodes a header image (little-endian fields at offsets 1, 5, 9 and 13).
PackageHeader DecodePackageHeader(const std::array<std::uint8_t, 16>& bytes);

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
