/*
 * Checks the model catalogue against values written out by hand, then the identity rules and texts
 * that build on it. Literal tables pin names, patterns, sizes and offsets code by code, while a
 * loop over the whole code range works out the expected rules from the code number alone. A new
 * model therefore touches several places here: the tables, the menu block lists and the family
 * sets. The last tests fill a DeviceIdentity by hand, with no drive involved, and follow it
 * through ApplyOldHardwareRule to the text that is shown.
 */
#include "device/model_catalogue.h"

#include <gtest/gtest.h>

#include "device/device_identity.h"
#include "device/drive_scan.h"
#include "device/scsi_device.h"

namespace velmora {
namespace {

// One expected catalogue entry. A slot of -1 means the model has no image slot, and a code without
// an entry is expected as empty strings, no components and no variants.
struct Row {
  int code;
  const char* name;
  const char* prefix;
  const char* pattern;
  unsigned components;
  unsigned variants;
  int slot;
};

constexpr unsigned F = kHasFirmware, V = kHasVoice, D = kHasDatabase, S = kHasSignature;
// The pattern does not tell which components a model has: codes 9 and 16 to 22 use P8 with its S
// field, yet their rows leave out kHasSignature.
constexpr const char* P8 = "F????_V????_D??????_S????.bin";
constexpr const char* P3 = "F????_V????_D??????.bin";

// Several codes may share a name and prefix and differ only by slot: 8, 9, 18 and 20 are all
// BRISAL_S with slots 0 to 3, and 16, 19 and 21 are RUVEL_Z with slots 0 to 2. The name alone
// therefore never identifies such a model.
const Row kRows[] = {
    {1, "ORLA", "Orla_", "F????.bin", F, 0, -1},
    {2, "TEVIK", "Tevik_", "F????_V????.bin", F | V, 0, -1},
    {3, "DRAVO", "Dravo_", P3, F | V | D, 0x0F, -1},
    {4, "BRISAL", "Brisal_", P3, F | V | D, 0x0F, -1},
    {5, "BRISAL_GS", "BrisalGS_", P3, F | V | D, 0x0A, -1},
    {6, "TEVIK_GS", "TevikGS_", P3, F | V | D, 0x01, -1},
    {7, "", "", "", 0, 0, -1},
    {8, "BRISAL_S", "BrisalS_", P8, F | V | D | S, 0x1F, 0},
    {9, "BRISAL_S", "BrisalS_", P8, F | V | D, 0x1F, 1},
    {10, "", "", "", 0, 0, -1},
    {15, "", "", "", 0, 0, -1},
    {16, "RUVEL_Z", "RuvelZ_", P8, F | V | D, 0x1F, 0},
    {17, "RUVEL_PRO", "RuvelPro_", P8, F | V | D, 0x0F, -1},
    {18, "BRISAL_S", "BrisalS_", P8, F | V | D, 0x1F, 2},
    {19, "RUVEL_Z", "RuvelZ_", P8, F | V | D, 0x1F, 1},
    {20, "BRISAL_S", "BrisalS_", P8, F | V | D, 0x1F, 3},
    {21, "RUVEL_Z", "RuvelZ_", P8, F | V | D, 0x1F, 2},
    {22, "BRISAL_PRO", "BrisalPro_", P8, F | V | D, 0x0F, -1},
    {23, "", "", "", 0, 0, -1},
};

TEST(ModelCatalogue, EveryCodeAsTheCatalogueGivesIt) {
  for (const auto& row : kRows) {
    const auto& m = ModelFor(row.code);
    EXPECT_EQ(GetModelName(row.code), row.name) << row.code;
    EXPECT_EQ(GetModelFilePrefix(row.code), row.prefix) << row.code;
    EXPECT_EQ(GetPackageNamePattern(row.code), row.pattern) << row.code;
    EXPECT_EQ(m.components, row.components) << row.code;
    EXPECT_EQ(m.voice_variants, row.variants) << row.code;
    EXPECT_EQ(m.image_slot, row.slot) << row.code;
    // The voice list depends on the variants, not on kHasVoice: code 2 has the voice component but
    // no variants, so it must have no list.
    EXPECT_EQ(HasVoiceList(row.code), row.variants != 0) << row.code;
  }
}

TEST(ModelCatalogue, SizesOffsetsAndAddressesPerModelGroup) {
  struct Sizes {
    int code;
    std::uint32_t fw_area, data_area, sig_offset, fw_end, fw_pkg, voice_pkg, db_pkg, db_addr;
  };
  // The signature offset and firmware end lie 0x110 and 0x100 below the end of the firmware area:
  // 0x40000 gives 0x3FEF0 and 0x3FF00. Code 7 has an area of 0 and must give 0 for both, not a
  // wrapped subtraction. For 8, 9, 18 and 20 the firmware's package offset is 0x10 + slot *
  // 0x3D000, so slot 3 gives 0xB7010.
  const Sizes rows[] = {
      {1, 0x10000, 0, 0xFEF0, 0xFF00, 0, 0, 0, 0},
      {2, 0x10000, 0x200000, 0xFEF0, 0xFF00, 0x10, 0x1D010, 0, 0},
      {3, 0x20000, 0x500000, 0x1FEF0, 0x1FF00, 0x10, 0x1D010, 0x2FD010, 0},
      {5, 0x20000, 0x800000, 0x1FEF0, 0x1FF00, 0x10, 0x1D010, 0x41D010, 0x410000},
      {6, 0x20000, 0x800000, 0x1FEF0, 0x1FF00, 0x10, 0x1D010, 0x51D010, 0x510000},
      {8, 0x40000, 0x800000, 0x3FEF0, 0x3FF00, 0x10, 0x100000, 0x500000, 0x410000},
      {9, 0x40000, 0x800000, 0x3FEF0, 0x3FF00, 0x3D010, 0x100000, 0x500000, 0x410000},
      {18, 0x40000, 0x800000, 0x3FEF0, 0x3FF00, 0x7A010, 0x100000, 0x500000, 0x410000},
      {20, 0x40000, 0x800000, 0x3FEF0, 0x3FF00, 0xB7010, 0x100000, 0x500000, 0x410000},
      {17, 0x60000, 0x800000, 0x5FEF0, 0x5FF00, 0x10, 0x5D010, 0x51D010, 0x480000},
      {7, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& r : rows) {
    const auto& m = ModelFor(r.code);
    EXPECT_EQ(m.fw_area_size, r.fw_area) << r.code;
    EXPECT_EQ(m.data_area_size, r.data_area) << r.code;
    EXPECT_EQ(FirmwareSignatureOffset(r.code), r.sig_offset) << r.code;
    EXPECT_EQ(FirmwareEnd(r.code), r.fw_end) << r.code;
    EXPECT_EQ(m.fw_package_offset, r.fw_pkg) << r.code;
    EXPECT_EQ(m.voice_package_offset, r.voice_pkg) << r.code;
    EXPECT_EQ(m.db_package_offset, r.db_pkg) << r.code;
    EXPECT_EQ(m.db_address, r.db_addr) << r.code;
  }
  // Codes 8 and 20 agree in area sizes but not in where writing starts, so this address has to be
  // looked up by code and not by family.
  EXPECT_EQ(ModelFor(20).fw_write_start, 0x08006000u);
  EXPECT_EQ(ModelFor(8).fw_write_start, 0x08003000u);
}

TEST(ModelCatalogue, ThresholdsGoByValueEvenWithoutAnEntry) {
  // Codes 10 and 7 have no name or components in kRows, yet these two questions are answered from
  // the number itself. HasVoiceList below does need an entry, so it is false for 7.
  EXPECT_TRUE(HasSignatureStep(10));
  EXPECT_TRUE(OffersServerDownload(7));
  EXPECT_FALSE(OffersServerDownload(2));
  EXPECT_FALSE(HasVoiceList(7));
  // This one is no plain threshold: 10 and 15 lie between codes that answer true and must still
  // answer false.
  for (int code : {8, 9, 16, 17, 18, 19, 20, 21, 22}) EXPECT_TRUE(MenuBlockInDataMemory(code));
  for (int code : {1, 5, 7, 10, 15, 23}) EXPECT_FALSE(MenuBlockInDataMemory(code));
}

// The rules every code follows, written out per code as the product knows
// its models: what a new row must be checked against.
TEST(ModelCatalogue, EveryCodeFollowsItsFamilysRules) {
  for (int code = kMinModelCode; code <= kMaxModelCode; ++code) {
    SCOPED_TRACE(code);
    const ModelInfo& m = ModelFor(code);
    // These sets are kept by hand. A new code that gets an image slot must be added to one of
    // them, or the slot and IsFamilyPackage checks at the end of the loop fail.
    const bool family8 = code == 8 || code == 9 || code == 18 || code == 20;
    const bool family16 = code == 16 || code == 19 || code == 21;
    const bool pro = code == 17 || code == 22;
    // Model 8 alone writes a signature block; 9 and 16 to 22 show one
    // "Same"; every other code has none.
    const SignatureRule signature = code == 8                  ? SignatureRule::kWritten
                                    : family8 || family16 || pro ? SignatureRule::kNoneOfItsOwn
                                                                 : SignatureRule::kNone;
    EXPECT_EQ(m.signature, signature);
    EXPECT_EQ(ShowsSignatureVersion(code), code == 8);
    EXPECT_EQ((m.components & kHasSignature) != 0, code == 8);
    // The small firmware of 1 to 4 is known by its image tables.
    EXPECT_EQ(m.fw_version_rule, code <= 4 ? FirmwareVersionRule::kKnownImages
                                           : FirmwareVersionRule::kSignature);
    // Model 1's package is the firmware alone, without a header.
    EXPECT_EQ(m.package_header, code != 1);
    EXPECT_EQ(HasLayoutVariants(code), code == 3 || code == 4);
    // The menu block: in the data memory below the signature block on the
    // families and the Pro models, in the settings area on the others.
    const MenuBlockPlace menu = MenuBlockAt(code);
    // Area and address must change together, because an address means something only within its
    // area. The Pro models share the data memory place with the families but have no image slot
    // and no family package.
    const bool in_data = family8 || family16 || pro;
    EXPECT_EQ(MenuBlockInDataMemory(code), in_data);
    EXPECT_EQ(menu.area, in_data ? AREA_DATA : AREA_SETTINGS);
    EXPECT_EQ(menu.address, in_data ? kMenuAddressB : kMenuAddressA);
    EXPECT_EQ(IsFamilyPackage(code), family8 || family16);
    EXPECT_EQ(m.image_slot >= 0, family8 || family16);
  }
}

TEST(ModelCatalogue, OldTypeDeviceIsModel4WithItsOwnText) {
  // The byte is stored signed, so 0x80 becomes -128 and 0xFF becomes -1, while 0x18 is 24, one
  // above the last row of kRows. Negative, zero and too large values must all end as model 4.
  for (int byte : {0x00, 0x18, 0x80, 0xFF}) {
    DeviceIdentity identity;
    identity.nModel = static_cast<std::int8_t>(byte);
    ApplyOldHardwareRule(identity);
    EXPECT_EQ(identity.nModel, 4) << byte;
    EXPECT_EQ(identity.bOldHardware, 1) << byte;
    // Only the name asked for with the flag changes. The field text still starts with model 4's
    // usual name, and the file prefix stays model 4's.
    EXPECT_EQ(GetModelName(identity.nModel, true), "OldHardware");
    EXPECT_EQ(ModelFieldText(identity), "BRISAL - Обнаружено устройство старого типа!!");
    EXPECT_EQ(GetModelFilePrefix(identity.nModel), "Brisal_");
  }
  // Code 7 has no name but is not old hardware: the rule must leave it alone, and its text stays
  // empty.
  DeviceIdentity seven;
  seven.nModel = 7;
  ApplyOldHardwareRule(seven);
  EXPECT_EQ(seven.bOldHardware, 0);
  EXPECT_EQ(ModelFieldText(seven), "");
}

TEST(DeviceIdentityTest, ANewIdentityHasEveryVersionMissingAndFormatsAsShown) {
  const DeviceIdentity identity;
  EXPECT_EQ(identity.nModel, 0);
  EXPECT_EQ(identity.nDataLayout, 0xFF);
  EXPECT_EQ(FormatVersion(identity.abFwVersion), "Ошибка соединения!!");
  EXPECT_EQ(FormatVersion(identity.abVoiceVersion), "Ошибка соединения!!");
  EXPECT_EQ(FormatVersion(identity.abSigVersion), "Ошибка соединения!!");
  EXPECT_EQ(FormatDbVersion(identity.acDbVersion), "Ошибка соединения!!");
  // Each byte is printed in decimal without padding, two before the dot and two after it, so 1, 2,
  // 0, 5 gives 12.05.
  EXPECT_EQ(FormatVersion({1, 2, 0, 5}), "v12.05");
  EXPECT_EQ(FormatVersion({0xFF, 2, 0xFF, 0xFF}),
            "v2552.255255");  // only an all-0xFF group is missing
  // The eight characters are split after the first by a dot and after the second by a space; the
  // other six follow unchanged.
  EXPECT_EQ(FormatDbVersion({'1', '0', '2', '0', '1', '2', '3', '1'}), "v1.0 201231");
  // The first byte is the most significant, so comparing two such numbers compares the versions
  // byte by byte from the left.
  EXPECT_EQ(VersionNumber({0, 2, 1, 0}), 0x00020100u);
}

}  // namespace
}  // namespace velmora
