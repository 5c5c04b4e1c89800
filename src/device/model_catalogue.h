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

// How a model's signature block takes part in an update.
enum class SignatureRule {
  kNone,          // no signature block, nothing shown for it
  kNoneOfItsOwn,  // 9 and 16 to 22: no block of their own; shown "Same", never compared
  kWritten,       // compared and written, and its version shown (model 8)
};

// How identification tells the installed firmware's version.
enum class FirmwareVersionRule {
  kSignature,    // the eight-byte signature 0x110 bytes before the end of the firmware area
  kKnownImages,  // the known-image checksum tables first, the signature when no row matches
};

// Where the menu settings block lies on the device: area and address.
struct MenuBlockPlace {
  std::uint8_t area = 0;
  std::uint32_t address = 0;
};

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
  // A package without a header (model 1): the whole file is the firmware.
  bool package_header = true;
  SignatureRule signature = SignatureRule::kNone;
  FirmwareVersionRule fw_version_rule = FirmwareVersionRule::kSignature;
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
// Models 3 and 4: the data memory has layout variants (where the database lies).
bool HasLayoutVariants(int code);
// Whether the model has a signature block version of its own to show.
bool ShowsSignatureVersion(int code);
// Where the model keeps its menu settings block, and where a location is.
MenuBlockPlace MenuBlockAt(int code);
MenuBlockPlace MenuBlockAtLocation(MenuLocation location);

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
