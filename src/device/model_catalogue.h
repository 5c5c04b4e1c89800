// The model catalogue: every per-model fact of the device family, keyed by the
// model code from the identify answer. Everything else asks this table.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmora {

inline constexpr int kMinModelCode = 1;
inline constexpr int kMaxModelCode = 23;

inline constexpr std::uint32_t FIRMWARE_BASE = 0x08000000;
inline constexpr std::uint32_t kSignatureBlockAddress = 0x7FE000;
inline constexpr std::uint32_t kSignatureBlockSize = 0x2000;
inline constexpr std::uint32_t kSignaturePackageOffset = 0x800000;
inline constexpr std::uint32_t kSigVersionAddress = 0x7FFFFC;
inline constexpr std::uint32_t kFirmwareCompareOffset = 0x3000;
inline constexpr std::uint32_t kPackageHeaderSize = 16;
inline constexpr std::uint32_t kFamilyFirmwareSlotSize = 0x3D000;

enum ComponentBits : unsigned {
  kHasFirmware = 0x01,
  kHasVoice = 0x02,
  kHasDatabase = 0x04,
  kHasSignature = 0x08,  // compared and written; only code 8
};

enum class MenuLocation { kA, kB };

// Which product page the logo opens.
enum class ProductPage {
  kStart,
  kModel1,
  kModel2,
  kModel3,
  kModel4,
  kModel5,
  kModel6,
  kBrisalS,
  kRuvelZ,
  kModel17
};

struct ModelInfo {
  int code = 0;
  std::string_view name;     // display name; empty for codes without a model
  std::string_view prefix;   // package file prefix
  std::string_view pattern;  // package name pattern after the prefix
  unsigned components = 0;
  unsigned voice_variants = 0;  // bit i: voice variant i is offered
  int image_slot = -1;          // firmware slot in a family package, -1 for single-image packages
  std::uint32_t fw_area_size = 0;
  std::uint32_t data_area_size = 0;
  std::uint32_t fw_package_offset = 0;
  std::uint32_t fw_fixed_length = 0;  // 0: from the package header (model 1: the file's length)
  std::uint32_t voice_package_offset = 0;
  std::uint32_t db_package_offset = 0;
  std::uint32_t db_address = 0;  // fixed database address; models 3 and 4 decide by layout
  std::uint32_t fw_write_start = 0x08003000;
  MenuLocation menu_location = MenuLocation::kA;
  std::uint16_t menu_fw_threshold = 999;
  std::uint32_t layout_threshold = 0;  // models 3 and 4: the data layout changes at this version
  ProductPage page = ProductPage::kStart;
};

// The row of a code; codes outside 1..23 get an empty row (code 0).
const ModelInfo& ModelFor(int code);

// Derived per-model numbers.
std::uint32_t FirmwareSignatureOffset(int code);  // 0x110 before the end of the firmware area
std::uint32_t FirmwareEnd(int code);              // firmware area size − 0x100, or 0
std::uint32_t FixedDatabaseAddress(int code);
// Offset in the firmware area where a package's firmware image begins: the
// update writes it from there (0x3000; 0x6000 on models 20 and 21).
std::uint32_t FirmwareImageStart(int code);

// Code thresholds (comparisons on the signed code).
inline bool IsValidModelCode(int code) { return code >= kMinModelCode && code <= kMaxModelCode; }
inline bool HasFirmwareStep(int code) { return code >= 1; }
inline bool HasVoiceStep(int code) { return code >= 2; }
inline bool HasDatabaseStep(int code) { return code >= 3; }
inline bool OffersServerDownload(int code) { return code >= 3; }
inline bool HasSignatureStep(int code) { return code >= 8; }
bool HasVoiceList(int code);
bool MenuBlockInDataMemory(int code);
bool IsFamilyPackage(int code);

// Address and area of the menu settings block for a location.
inline constexpr std::uint32_t kMenuAddressA = 0x08080400;
inline constexpr std::uint32_t kMenuAddressB = 0x007FC000;

// The model's display name ("OldHardware" for a device of the old type), its
// package file prefix and the name pattern after the prefix.
std::string_view GetModelName(int code, bool old_hardware = false);
std::string_view GetModelFilePrefix(int code);
std::string_view GetPackageNamePattern(int code);

// Database start addresses of the three data layouts of models 3 and 4: the
// database moved up twice as voice packs grew.
inline constexpr std::uint32_t kDbAddressLayoutOld = 0x190000;
inline constexpr std::uint32_t kDbAddressLayoutMid = 0x300000;
inline constexpr std::uint32_t kDbAddressLayoutNew = 0x410000;
// Firmware from this version (big-endian digit number) keeps the database at the middle address.
inline constexpr std::uint32_t kMidLayoutFirmware = 0x00020100;

// Where a package's database goes, decided by the package's firmware version
// (models 3 and 4; every other model has its fixed address, 0 when none).
std::uint32_t DatabaseAddressForFirmware(int code, std::uint32_t fw_version);
// Where an installed database lies, by the data-layout variant identification
// settled (0, 1, 2, or 0xFF when undetermined) and the firmware version it knows.
std::uint32_t DatabaseAddressForLayout(int code, std::uint8_t layout, std::uint32_t fw_version);

}  // namespace velmora
