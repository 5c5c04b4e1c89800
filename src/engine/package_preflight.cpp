#include "engine/package_preflight.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "device/model_catalogue.h"
#include "engine/comparison_buffers.h"
#include "engine/package_header.h"
#include "platform/utf8_path.h"
#include "res/engine_texts.h"
#include "res/texts.h"
#include "versions/firmware_signature.h"
#include "versions/known_images.h"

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

// The models that tell their firmware version by its signature alone carry
// the signature in every firmware; 1 to 4 may be recognised by their tables.
bool MustCarrySignature(int model) {
  return ModelFor(model).fw_version_rule == FirmwareVersionRule::kSignature;
}

// The end of the data memory that voice pack and database may fill: the menu
// settings block (and above it the signature block) ends it on the models
// that keep those in data memory.
std::uint64_t DataRegionEnd(const ModelInfo& model) {
  if (MenuBlockInDataMemory(model.code)) return MenuBlockAt(model.code).address;
  return model.data_area_size;
}

enum class SignatureState { kThisModel, kOtherModel, kNone };

// The firmware signature sits 0x110 bytes before the end of the firmware
// area. The package's firmware is written from the model's first writable
// address, so that is where its bytes are counted from.
SignatureState ReadSignature(std::ifstream& file, const ModelInfo& model, std::uint64_t fw_offset,
                             std::uint64_t fw_length) {
  const std::uint64_t write_offset = model.fw_write_start - FIRMWARE_BASE;
  const std::uint64_t at = FirmwareSignatureOffset(model.code) - write_offset;
  if (at + kSignatureLength > fw_length) return SignatureState::kNone;
  std::array<std::uint8_t, kSignatureLength> sig{};
  file.clear();
  file.seekg(static_cast<std::streamoff>(fw_offset + at));
  file.read(reinterpret_cast<char*>(sig.data()), sig.size());
  if (file.gcount() != static_cast<std::streamsize>(sig.size())) return SignatureState::kNone;
  const bool marked = sig[0] == kSignatureMarker[0] && sig[1] == kSignatureMarker[1] &&
                      sig[2] == kSignatureMarker[2];
  if (!marked) return SignatureState::kNone;
  return sig[3] == static_cast<std::uint8_t>(model.code) ? SignatureState::kThisModel
                                                         : SignatureState::kOtherModel;
}

// True when every byte of the range is 0xFF: an erased image, no firmware.
bool IsBlank(std::ifstream& file, std::uint64_t offset, std::uint64_t length) {
  std::array<char, 64 * 1024> chunk;
  file.clear();
  file.seekg(static_cast<std::streamoff>(offset));
  while (length > 0) {
    const auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(chunk.size(), length));
    file.read(chunk.data(), want);
    const std::streamsize got = file.gcount();
    for (std::streamsize i = 0; i < got; ++i) {
      if (static_cast<std::uint8_t>(chunk[i]) != 0xFF) return false;
    }
    if (got < want) return true;
    length -= static_cast<std::uint64_t>(got);
  }
  return true;
}

PackageProblem CheckFirmware(std::ifstream& file, const ModelInfo& model,
                             const Component& firmware) {
  if (firmware.length == 0) return PackageProblem::kNone;  // compares equal, nothing written
  switch (ReadSignature(file, model, firmware.offset, firmware.length)) {
    case SignatureState::kOtherModel:
      return PackageProblem::kWrongModel;
    case SignatureState::kNone:
      if (MustCarrySignature(model.code)) return PackageProblem::kNoFirmware;
      break;
    case SignatureState::kThisModel:
      break;
  }
  if (IsBlank(file, firmware.offset, firmware.length)) return PackageProblem::kNoFirmware;
  return PackageProblem::kNone;
}

}  // namespace

PackageProblem CheckPackage(int model_code, const std::string& path,
                            const std::array<char, 4>& fw_field) {
  const ModelInfo& model = ModelFor(model_code);
  // Opening anything but a regular file (a FIFO) could block for ever.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(Utf8Path(path), ec)) return PackageProblem::kUnreadable;
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return PackageProblem::kUnreadable;
  const auto file_size = static_cast<std::uint64_t>(file.tellg());
  if (model.fw_area_size <= kFirmwareCompareOffset) return PackageProblem::kWrongModel;

  std::array<std::uint8_t, kPackageHeaderSize> bytes{};
  if (model.package_header) {
    if (file_size < kPackageHeaderSize) return PackageProblem::kTruncated;
    file.seekg(0);
    file.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
  }
  const PackageHeader header = DecodePackageHeader(bytes);

  const std::uint64_t fw_length = !model.package_header   ? file_size
                                  : model.fw_fixed_length ? model.fw_fixed_length
                                                          : header.dwFwLength;
  const Component firmware{model.fw_package_offset, fw_length,
                           model.fw_area_size - kFirmwareCompareOffset};
  if (auto p = CheckRange(firmware, file_size); p != PackageProblem::kNone) return p;
  if (auto p = CheckFirmware(file, model, firmware); p != PackageProblem::kNone) return p;

  const std::uint64_t region_end = DataRegionEnd(model);
  std::uint64_t db_address = region_end;
  if (HasDatabaseStep(model.code)) {
    if (model.layout_threshold != 0 && !PackageFwFieldIsDecimal(fw_field)) {
      return PackageProblem::kBadFwField;
    }
    db_address = PackageDbAddressFor(model.code, fw_field);
  }
  if (HasVoiceStep(model.code)) {
    // From address 0 up to the database (or the end of the region).
    const Component voice{model.voice_package_offset, header.dwVoiceLength,
                          std::min(db_address, region_end)};
    if (auto p = CheckRange(voice, file_size); p != PackageProblem::kNone) return p;
  }
  if (HasDatabaseStep(model.code)) {
    const std::uint64_t room = region_end > db_address ? region_end - db_address : 0;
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
    case PackageProblem::kNoFirmware:
      return txt::kPackageNoFirmware;
  }
  return {};
}

}  // namespace velmora
