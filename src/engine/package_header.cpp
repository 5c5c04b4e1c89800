#include "engine/package_header.h"

#include <fstream>

#include "device/model_catalogue.h"

namespace velmora {
namespace {

std::uint32_t Le32(const std::array<std::uint8_t, 16>& b, int at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

}  // namespace

PackageHeader DecodePackageHeader(const std::array<std::uint8_t, 16>& bytes) {
  PackageHeader header;
  header.dwFwLength = Le32(bytes, 1);
  header.dwVoiceLength = Le32(bytes, 5);
  header.dwDbLength = Le32(bytes, 9);
  header.wSigLength = static_cast<std::uint16_t>(bytes[13] | bytes[14] << 8);
  return header;
}

void ReadPackageHeader(const std::string& package_path, PackageHeader& header) {
  std::ifstream in(package_path, std::ios::binary);
  if (!in) return;
  // Start from the bytes of the previous read so that a short file changes
  // only the fields it has.
  std::array<std::uint8_t, 16> bytes{};
  const PackageHeader old = header;
  auto put32 = [&bytes](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put32(1, old.dwFwLength);
  put32(5, old.dwVoiceLength);
  put32(9, old.dwDbLength);
  bytes[13] = static_cast<std::uint8_t>(old.wSigLength);
  bytes[14] = static_cast<std::uint8_t>(old.wSigLength >> 8);
  in.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
  header = DecodePackageHeader(bytes);
}

std::uint32_t GetFwLength(int model_code, const std::string& package_path, PackageHeader& header) {
  const ModelInfo& model = ModelFor(model_code);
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
  if (ModelFor(model).layout_threshold == 0) return DatabaseAddressForFirmware(model, 0);
  if (!PackageFwFieldIsDecimal(fw_field)) return 0;
  std::uint32_t version = 0;
  for (char c : fw_field) version = version << 8 | static_cast<std::uint32_t>(c - '0');
  return DatabaseAddressForFirmware(model, version);
}

}  // namespace velmora
