/*
 * Turns a model code, and where needed the package, into the offsets, lengths and addresses an
 * update uses; only the firmware length and the database address take more than a forwarded
 * lookup.
 */
#include "engine/package_header.h"

#include <fstream>

#include "device/model_catalogue.h"

namespace velmora {

std::uint32_t GetFwLength(int model_code, const std::string& package_path, PackageHeader& header) {
  const ModelInfo& model = ModelFor(model_code);
  // Without a header the whole file is firmware, so its size is the length. A file that does not
  // open gives 0, and header stays as it was.
  if (!model.package_header) {
    std::ifstream in(package_path, std::ios::binary | std::ios::ate);
    if (!in) return 0;
    return static_cast<std::uint32_t>(in.tellg());
  }
  ReadPackageHeader(package_path, header);
  return model.fw_fixed_length != 0 ? model.fw_fixed_length : header.dwFwLength;
}

std::uint32_t GetFwPackageOffset(int model) { return ModelFor(model).fw_package_offset; }
std::uint32_t GetVoicePackageOffset(int model) { return ModelFor(model).voice_package_offset; }
std::uint32_t GetDbPackageOffset(int model) { return ModelFor(model).db_package_offset; }
std::uint32_t GetFwEnd(int model) { return FirmwareEnd(model); }

bool PackageFwFieldIsDecimal(const std::array<char, 4>& fw_field) {
  for (char c : fw_field) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::uint32_t PackageDbAddressFor(int model, const std::array<char, 4>& fw_field) {
  // Without a threshold the version plays no part, so the field is not looked at.
  if (ModelFor(model).layout_threshold == 0) return DatabaseAddressForFirmware(model, 0);
  if (!PackageFwFieldIsDecimal(fw_field)) return 0;
  std::uint32_t version = 0;
  // One byte per digit, the first digit highest: "0123" becomes 0x00010203.
  for (char c : fw_field) version = version << 8 | static_cast<std::uint32_t>(c - '0');
  return DatabaseAddressForFirmware(model, version);
}

}  // namespace velmora
