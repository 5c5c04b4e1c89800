#include "engine/package_preflight.h"

#include <fstream>

#include "device/model_catalogue.h"
#include "engine/comparison_buffers.h"
#include "engine/package_header.h"
#include "res/engine_texts.h"
#include "res/texts.h"
#include "versions/firmware_signature.h"

namespace velmora {
namespace {

struct Component {
  std::uint64_t offset;  // in the package
  std::uint64_t length;
  std::uint64_t room;  // bytes of device memory it may take
};

PackageProblem CheckRange(const Component& c, std::uint64_t file_size) {
  if (c.length == 0) return PackageProblem::kNone;  // compares equal, nothing is written
  if (c.length > kComparisonBufferSize || c.length > c.room) return PackageProblem::kTooLarge;
  if (c.offset + c.length > file_size) return PackageProblem::kTruncated;
  return PackageProblem::kNone;
}

// The firmware signature sits 0x110 bytes before the end of the firmware
// area. The package's firmware is written from the model's first writable
// address, so that is where its bytes are counted from.
bool SignatureNamesAnotherModel(std::ifstream& file, const ModelInfo& model,
                                std::uint64_t fw_offset, std::uint64_t fw_length) {
  const std::uint64_t write_offset = model.fw_write_start - FIRMWARE_BASE;
  const std::uint64_t at = FirmwareSignatureOffset(model.code) - write_offset;
  if (at + kSignatureLength > fw_length) return false;
  std::array<std::uint8_t, kSignatureLength> sig{};
  file.clear();
  file.seekg(static_cast<std::streamoff>(fw_offset + at));
  file.read(reinterpret_cast<char*>(sig.data()), sig.size());
  if (file.gcount() != static_cast<std::streamsize>(sig.size())) return false;
  const bool marked = sig[0] == kSignatureMarker[0] && sig[1] == kSignatureMarker[1] &&
                      sig[2] == kSignatureMarker[2];
  return marked && sig[3] != static_cast<std::uint8_t>(model.code);
}

}  // namespace

PackageProblem CheckPackage(int model_code, const std::string& path,
                            const std::array<char, 4>& fw_field) {
  const ModelInfo& model = ModelFor(model_code);
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return PackageProblem::kUnreadable;
  const auto file_size = static_cast<std::uint64_t>(file.tellg());
  if (model.fw_area_size <= kFirmwareCompareOffset) return PackageProblem::kWrongModel;

  std::array<std::uint8_t, kPackageHeaderSize> bytes{};
  if (model.code != 1) {
    if (file_size < kPackageHeaderSize) return PackageProblem::kTruncated;
    file.seekg(0);
    file.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
  }
  const PackageHeader header = DecodePackageHeader(bytes);

  const std::uint64_t fw_length = model.code == 1         ? file_size
                                  : model.fw_fixed_length ? model.fw_fixed_length
                                                          : header.dwFwLength;
  const Component firmware{model.fw_package_offset, fw_length,
                           model.fw_area_size - kFirmwareCompareOffset};
  if (auto p = CheckRange(firmware, file_size); p != PackageProblem::kNone) return p;
  if (SignatureNamesAnotherModel(file, model, firmware.offset, firmware.length)) {
    return PackageProblem::kWrongModel;
  }

  if (HasVoiceStep(model.code)) {
    const Component voice{model.voice_package_offset, header.dwVoiceLength, model.data_area_size};
    if (auto p = CheckRange(voice, file_size); p != PackageProblem::kNone) return p;
  }
  if (HasDatabaseStep(model.code)) {
    if (model.layout_threshold != 0 && !PackageFwFieldIsDecimal(fw_field)) {
      return PackageProblem::kBadFwField;
    }
    const std::uint64_t address = PackageDbAddressFor(model.code, fw_field);
    const std::uint64_t room = model.data_area_size > address ? model.data_area_size - address : 0;
    const Component database{model.db_package_offset, header.dwDbLength, room};
    if (auto p = CheckRange(database, file_size); p != PackageProblem::kNone) return p;
  }
  if (model.components & kHasSignature) {
    // The block's version is its last four bytes: anything but a whole block
    // would leave the device with a block that is not the package's.
    if (header.wSigLength != 0 && header.wSigLength != kSignatureBlockSize) {
      return PackageProblem::kBadSignature;
    }
    const Component signature{kSignaturePackageOffset, header.wSigLength, kSignatureBlockSize};
    if (auto p = CheckRange(signature, file_size); p != PackageProblem::kNone) return p;
  }
  return PackageProblem::kNone;
}

std::string_view PackageProblemText(PackageProblem problem) {
  switch (problem) {
    case PackageProblem::kNone:
      return {};
    case PackageProblem::kUnreadable:
      return txt::kFileOpenError;
    case PackageProblem::kTruncated:
      return txt::kPackageTruncated;
    case PackageProblem::kTooLarge:
      return txt::kPackageTooLarge;
    case PackageProblem::kWrongModel:
      return txt::kPackageWrongModel;
    case PackageProblem::kBadFwField:
      return txt::kPackageBadFwField;
    case PackageProblem::kBadSignature:
      return txt::kPackageBadSignature;
  }
  return {};
}

}  // namespace velmora
