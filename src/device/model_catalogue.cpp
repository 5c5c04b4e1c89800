/*
 * Holds one constant table row per model code and answers per-model questions from it. MakeTable
 * fills the rows through three builders, one for each group of models with a similar package
 * layout, and then adjusts single fields. The lookups by code go through ModelFor, which sends a
 * code out of range to row 0, so they return that row's defaults instead of reading outside the
 * table.
 */
#include "device/model_catalogue.h"

#include <array>

#include "device/scsi_device.h"

namespace velmora {
namespace {

constexpr std::string_view kPattern1 = "F????.bin";
constexpr std::string_view kPattern2 = "F????_V????.bin";
constexpr std::string_view kPattern3 = "F????_V????_D??????.bin";
constexpr std::string_view kPattern8 = "F????_V????_D??????_S????.bin";

constexpr unsigned kFwVoiceDb = kHasFirmware | kHasVoice | kHasDatabase;
constexpr unsigned kVariants0to3 = 0x0F;
constexpr unsigned kVariants0to4 = 0x1F;

// A row with the defaults of ModelInfo. The other builders start from it, and codes such as 7 or
// 10 to 15 keep it as it is.
constexpr ModelInfo Model(int code) {
  ModelInfo m;
  m.code = code;
  return m;
}

// Family of the four-image packages (8, 9, 18, 20) and the three-image ones (16, 19, 21).
constexpr ModelInfo FamilyModel(int code, std::string_view name, std::string_view prefix, int slot,
                                std::uint32_t fw_offset, unsigned components,
                                std::uint16_t threshold, ProductPage page) {
  ModelInfo m = Model(code);
  m.name = name;
  m.prefix = prefix;
  m.pattern = kPattern8;
  m.components = components;
  m.voice_variants = kVariants0to4;
  m.image_slot = slot;
  m.fw_area_size = 0x40000;
  m.data_area_size = 0x800000;
  // Follows from the slot: 0x10 + slot * 0x3D000, so slot 2 begins at 0x7A010.
  m.fw_package_offset = fw_offset;
  m.fw_fixed_length = kFamilyFirmwareSlotSize;
  m.voice_package_offset = 0x100000;
  m.db_package_offset = 0x500000;
  m.db_address = 0x410000;
  // Derived from the component bit, so that the two cannot disagree.
  m.signature =
      (components & kHasSignature) ? SignatureRule::kWritten : SignatureRule::kNoneOfItsOwn;
  m.menu_location = MenuLocation::kB;
  m.menu_fw_threshold = threshold;
  m.page = page;
  return m;
}

// Rows of models 1 to 6. Menu location and image slot keep their defaults: location kA and no
// family package.
constexpr ModelInfo SmallModel(int code, std::string_view name, std::string_view prefix,
                               std::string_view pattern, unsigned components, unsigned variants,
                               std::uint32_t fw_area, std::uint32_t data_area, std::uint32_t db_pkg,
                               std::uint32_t db_address, std::uint16_t threshold,
                               ProductPage page) {
  ModelInfo m = Model(code);
  m.name = name;
  m.prefix = prefix;
  m.pattern = pattern;
  m.components = components;
  m.voice_variants = variants;
  m.fw_area_size = fw_area;
  m.data_area_size = data_area;
  m.package_header = code != 1;
  // Skips the 16-byte header; the package of model 1 has none and starts with the firmware.
  m.fw_package_offset = m.package_header ? 0x10 : 0;
  // The small firmware of models 1 to 4 is known by the checksums of its images.
  m.fw_version_rule = code <= 4 ? FirmwareVersionRule::kKnownImages : FirmwareVersionRule::kSignature;
  m.voice_package_offset = (components & kHasVoice) ? 0x1D010 : 0;
  m.db_package_offset = db_pkg;
  m.db_address = db_address;
  m.menu_fw_threshold = threshold;
  m.page = page;
  return m;
}

// Rows of models 17 and 22. They share the name pattern of the family packages, but image_slot
// stays -1 and the firmware length comes from the package header.
constexpr ModelInfo ProModel(int code, std::string_view name, std::string_view prefix,
                             std::uint16_t threshold, ProductPage page) {
  ModelInfo m = Model(code);
  m.name = name;
  m.prefix = prefix;
  m.pattern = kPattern8;
  m.components = kFwVoiceDb;
  m.voice_variants = kVariants0to3;
  m.fw_area_size = 0x60000;
  m.data_area_size = 0x800000;
  m.fw_package_offset = 0x10;
  m.voice_package_offset = 0x5D010;
  m.db_package_offset = 0x51D010;
  m.db_address = 0x480000;
  m.signature = SignatureRule::kNoneOfItsOwn;
  m.menu_location = MenuLocation::kB;
  m.menu_fw_threshold = threshold;
  m.page = page;
  return m;
}

constexpr std::array<ModelInfo, kMaxModelCode + 1> MakeTable() {
  std::array<ModelInfo, kMaxModelCode + 1> t{};
  // Gives each row its own code first, so a code without a model still reports itself, with an
  // empty name.
  for (int code = 0; code <= kMaxModelCode; ++code) t[code] = Model(code);
  t[0].code = 0;
  t[1] = SmallModel(1, "ORLA", "Orla_", kPattern1, kHasFirmware, 0, 0x10000, 0, 0, 0, 203,
                    ProductPage::kModel1);
  t[2] = SmallModel(2, "TEVIK", "Tevik_", kPattern2, kHasFirmware | kHasVoice, 0, 0x10000, 0x200000,
                    0, 0, 999, ProductPage::kModel2);
  t[3] = SmallModel(3, "DRAVO", "Dravo_", kPattern3, kFwVoiceDb, kVariants0to3, 0x20000, 0x500000,
                    0x2FD010, 0, 999, ProductPage::kModel3);
  // A threshold other than 0 makes the database address depend on layout or firmware version;
  // db_address, 0 here, is then not used.
  t[3].layout_threshold = 0x00020308;
  t[4] = SmallModel(4, "BRISAL", "Brisal_", kPattern3, kFwVoiceDb, kVariants0to3, 0x20000, 0x500000,
                    0x2FD010, 0, 999, ProductPage::kModel4);
  t[4].layout_threshold = 0x00020403;
  // 0x0A sets bits 1 and 3, so this model offers voice variants 1 and 3; the 0x01 of model 6
  // offers variant 0 alone.
  t[5] = SmallModel(5, "BRISAL_GS", "BrisalGS_", kPattern3, kFwVoiceDb, 0x0A, 0x20000, 0x800000,
                    0x41D010, 0x410000, 111, ProductPage::kModel5);
  t[6] = SmallModel(6, "TEVIK_GS", "TevikGS_", kPattern3, kFwVoiceDb, 0x01, 0x20000, 0x800000,
                    0x51D010, 0x510000, 105, ProductPage::kModel6);
  t[8] = FamilyModel(8, "BRISAL_S", "BrisalS_", 0, 0x10, kFwVoiceDb | kHasSignature, 171,
                     ProductPage::kBrisalS);
  t[9] = FamilyModel(9, "BRISAL_S", "BrisalS_", 1, 0x3D010, kFwVoiceDb, 171, ProductPage::kBrisalS);
  t[16] = FamilyModel(16, "RUVEL_Z", "RuvelZ_", 0, 0x10, kFwVoiceDb, 133, ProductPage::kRuvelZ);
  t[17] = ProModel(17, "RUVEL_PRO", "RuvelPro_", 128, ProductPage::kModel17);
  t[18] =
      FamilyModel(18, "BRISAL_S", "BrisalS_", 2, 0x7A010, kFwVoiceDb, 171, ProductPage::kBrisalS);
  t[19] = FamilyModel(19, "RUVEL_Z", "RuvelZ_", 1, 0x3D010, kFwVoiceDb, 133, ProductPage::kRuvelZ);
  t[20] =
      FamilyModel(20, "BRISAL_S", "BrisalS_", 3, 0xB7010, kFwVoiceDb, 171, ProductPage::kBrisalS);
  // Replaces the default 0x08003000, so FirmwareImageStart gives 0x6000 here instead of 0x3000.
  t[20].fw_write_start = 0x08006000;
  t[21] = FamilyModel(21, "RUVEL_Z", "RuvelZ_", 2, 0x7A010, kFwVoiceDb, 133, ProductPage::kRuvelZ);
  t[21].fw_write_start = 0x08006000;
  t[22] = ProModel(22, "BRISAL_PRO", "BrisalPro_", 1, ProductPage::kStart);
  // Code 23 counts as valid but gets nothing beyond this threshold, the largest a 16-bit field can
  // hold: no name, components or memory sizes.
  t[23].menu_fw_threshold = 65535;
  return t;
}

// Computed at compile time, so lookups also work while other static objects are being initialised.
constexpr std::array<ModelInfo, kMaxModelCode + 1> kModels = MakeTable();

}  // namespace

const ModelInfo& ModelFor(int code) {
  // Also catches negative codes, which the signed model byte can produce. The reference points
  // into the static table and stays valid.
  if (!IsValidModelCode(code)) return kModels[0];
  return kModels[code];
}

std::uint32_t FirmwareSignatureOffset(int code) {
  const auto size = ModelFor(code).fw_area_size;
  // An area of 0x40000 gives 0x3FEF0. Size 0 is kept apart because the unsigned subtraction would
  // wrap to a huge offset.
  return size ? size - 0x110 : 0;
}

std::uint32_t FirmwareEnd(int code) {
  const auto size = ModelFor(code).fw_area_size;
  return size ? size - 0x100 : 0;
}

std::uint32_t FixedDatabaseAddress(int code) { return ModelFor(code).db_address; }

std::uint32_t FirmwareImageStart(int code) { return ModelFor(code).fw_write_start - FIRMWARE_BASE; }

// Not the same as having a voice component: model 2 has one but no variants, so it has no list.
bool HasVoiceList(int code) { return ModelFor(code).voice_variants != 0; }

bool MenuBlockInDataMemory(int code) { return ModelFor(code).menu_location == MenuLocation::kB; }

// Slot 0 is a family slot too; only the default -1 means a single-image package.
bool IsFamilyPackage(int code) { return ModelFor(code).image_slot >= 0; }

std::uint32_t DatabaseAddressForFirmware(int code, std::uint32_t fw_version) {
  const auto& model = ModelFor(code);
  if (model.layout_threshold == 0) return model.db_address;
  // Tested from the newest layout down. For model 3, version 0x00020308 gives 0x410000, 0x00020307
  // gives 0x300000 and 0x000200FF gives 0x190000.
  if (fw_version >= model.layout_threshold) return kDbAddressLayoutNew;
  if (fw_version >= kMidLayoutFirmware) return kDbAddressLayoutMid;
  return kDbAddressLayoutOld;
}

std::uint32_t DatabaseAddressForLayout(int code, std::uint8_t layout, std::uint32_t fw_version) {
  const auto& model = ModelFor(code);
  if (model.layout_threshold == 0) return model.db_address;
  if (layout == 2) return kDbAddressLayoutNew;
  if (layout == 1) return kDbAddressLayoutMid;
  // Variant 0 and the undetermined 0xFF both end here, where the version chooses between the old
  // and middle address only; the new one needs layout 2. An unknown version passed as 0 gives the
  // old address.
  return fw_version < kMidLayoutFirmware ? kDbAddressLayoutOld : kDbAddressLayoutMid;
}

std::string_view GetModelName(int code, bool old_hardware) {
  // The flag matters for code 4 alone; other codes keep their table name.
  if (code == 4 && old_hardware) return "OldHardware";
  return ModelFor(code).name;
}

std::string_view GetModelFilePrefix(int code) { return ModelFor(code).prefix; }
std::string_view GetPackageNamePattern(int code) { return ModelFor(code).pattern; }

bool HasLayoutVariants(int code) { return ModelFor(code).layout_threshold != 0; }

bool ShowsSignatureVersion(int code) {
  return ModelFor(code).signature == SignatureRule::kWritten;
}

MenuBlockPlace MenuBlockAtLocation(MenuLocation location) {
  if (location == MenuLocation::kB) return {AREA_DATA, kMenuAddressB};
  return {AREA_SETTINGS, kMenuAddressA};
}

// Codes without a model get location kA, the default of their row, and so an address in the
// settings area.
MenuBlockPlace MenuBlockAt(int code) { return MenuBlockAtLocation(ModelFor(code).menu_location); }

}  // namespace velmora
