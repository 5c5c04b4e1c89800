#include <gtest/gtest.h>

#include <algorithm>

#include "device/model_catalogue.h"
#include "packaging/content_generator.h"
#include "packaging/package_builder.h"
#include "packaging/package_inspector.h"

namespace velmora::packaging {
namespace {

ComponentVersions VersionsFor(VersionDigits fw) {
  ComponentVersions v;
  v.fw = fw;
  v.voice = {0, 1, 0, 2};
  v.db = {'1', '0', '2', '2', '0', '1', '1', '5'};
  v.sig = {0, 0, 0, 4};
  return v;
}

bool Same(std::span<const std::uint8_t> package, std::uint32_t offset,
          std::span<const std::uint8_t> memory) {
  return offset + memory.size() <= package.size() &&
         std::equal(memory.begin(), memory.end(), package.begin() + offset);
}

// One model of each layout: the builder's package reads back without a
// problem, every component where the catalogue puts it, and a device
// generated with the same versions and seed holds exactly those bytes.
TEST(PackageBuilder, EachLayoutReadsBackAndMatchesAGeneratedDevice) {
  struct Case {
    int model;
    VersionDigits fw;
    const char* name;
  };
  const std::vector<Case> cases{
      {1, {0, 2, 0, 0}, "Orla_F0200.bin"},
      {2, {0, 2, 0, 0}, "Tevik_F0200_V0006.bin"},
      {3, {0, 2, 3, 8}, "Dravo_F0238_V0102_D220115.bin"},
      {5, {0, 1, 1, 2}, "BrisalGS_F0112_V0102_D220115.bin"},
      {6, {0, 1, 0, 5}, "TevikGS_F0105_V0102_D220115.bin"},
      {8, {0, 3, 0, 0}, "BrisalS_F0300_V0102_D220115_S0004.bin"},
      {9, {0, 3, 0, 0}, "BrisalS_F0300_V0102_D220115_S0004.bin"},
      {17, {0, 1, 2, 8}, "RuvelPro_F0128_V0102_D220115_S0004.bin"},
      {20, {0, 3, 0, 0}, "BrisalS_F0300_V0102_D220115_S0004.bin"},
  };
  ContentOptions small;
  small.voice_length = 0x20000;
  small.db_length = 0x10000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    auto versions = VersionsFor(c.fw);
    // Model 2 recognises its voice by the table only: a row's version, the generator's length.
    if (c.model == 2) versions.voice = {0, 0, 0, 6};
    const auto options = c.model == 2 ? ContentOptions{} : small;
    const auto package = BuildPackage(c.model, versions, 11, options);
    ASSERT_EQ(package.name, c.name);
    const auto report = InspectPackage(package.name, package.bytes, c.model);
    EXPECT_TRUE(report.problems.empty()) << FormatReport(report);
    EXPECT_EQ(ParsePackageName(package.name).fw, VersionDigitsText(c.fw));

    const auto device = GenerateDeviceContent(c.model, versions, 11, options);
    const auto& info = ModelFor(c.model);
    // The image as the update writes it: from 0x08003000, or 0x08006000 on model 20.
    const auto image = std::span(device.firmware).subspan(FirmwareImageStart(c.model));
    EXPECT_TRUE(Same(package.bytes, info.fw_package_offset, image));
    EXPECT_TRUE(std::all_of(image.end() - 0x100, image.end(), [](auto b) { return b == 0xFF; }));
    if (c.model == 1) {
      EXPECT_EQ(package.bytes.size(), image.size());
      continue;
    }
    const auto voice_length = GetLe32(package.bytes, kHeaderVoiceLength);
    EXPECT_TRUE(
        Same(package.bytes, info.voice_package_offset, std::span(device.data).first(voice_length)));
    if (info.components & kHasDatabase) {
      const auto db_length = GetLe32(package.bytes, kHeaderDbLength);
      EXPECT_EQ(db_length, small.db_length);
      EXPECT_EQ(report.db_address, InstalledDbAddress(c.model, c.fw));
      EXPECT_TRUE(Same(package.bytes, info.db_package_offset,
                       std::span(device.data).subspan(report.db_address, db_length)));
    }
    if (HasSignatureBlock(c.model)) {
      EXPECT_EQ(package.bytes[kHeaderSigLength] | package.bytes[kHeaderSigLength + 1] << 8, 0x2000);
      EXPECT_TRUE(Same(package.bytes, kSignaturePackageOffset,
                       std::span(device.data).subspan(kSignatureBlockAddress, 0x2000)));
    }
    // Family packages: one slot per variant, each signed by its own code.
    const auto slots = PackageSlotModels(c.model);
    if (info.image_slot >= 0) {
      EXPECT_EQ(slots.size(), c.model == 20 || c.model == 8 || c.model == 9 ? 4u : 3u);
      EXPECT_EQ(report.components.size(), slots.size() + 3);
    }
  }
}

// dwFwLength spans the family's slots whichever model the package is built
// for: four slots for 8/9/18/20, three for 16/19/21.
TEST(PackageBuilder, FamilyFirmwareLengthCoversEverySlot) {
  ContentOptions small{0x8000, 0x8000};
  for (const auto& [model, length] :
       {std::pair{8, 0xF4000u}, std::pair{9, 0xF4000u}, std::pair{18, 0xF4000u},
        std::pair{20, 0xF4000u}, std::pair{16, 0xB7000u}, std::pair{19, 0xB7000u},
        std::pair{21, 0xB7000u}}) {
    const auto package = BuildPackage(model, VersionsFor({0, 3, 0, 0}), 2, small);
    ASSERT_FALSE(package.name.empty()) << model;
    EXPECT_EQ(GetLe32(package.bytes, kHeaderFwLength), length) << "model " << model;
  }
}

TEST(PackageInspector, FindsAForeignSignatureWhereModels20And21CarryIt) {
  ContentOptions small{0x8000, 0x8000};
  for (int model : {20, 21}) {
    SCOPED_TRACE(model);
    auto package = BuildPackage(model, VersionsFor({0, 3, 0, 0}), 2, small);
    ASSERT_TRUE(InspectPackage(package.name, package.bytes).problems.empty());
    // Their image starts at 0x6000 of the firmware area: so does the signature's place.
    package.bytes[ModelFor(model).fw_package_offset + FirmwareSignatureOffset(model) - 0x6000 + 3] =
        8;
    std::string all;
    for (const auto& p : InspectPackage(package.name, package.bytes, model).problems) all += p;
    EXPECT_NE(all.find("signature names model 8"), std::string::npos) << all;
  }
}

TEST(PackageInspector, ReportsEveryInconsistency) {
  ContentOptions small{0x8000, 0x8000};
  const auto good = BuildPackage(9, VersionsFor({0, 3, 0, 0}), 2, small);
  ASSERT_FALSE(good.name.empty());
  auto problems = [](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::string all;
    for (const auto& p : InspectPackage(name, bytes).problems) all += p + "\n";
    return all;
  };
  struct Case {
    const char* what;
    std::string name;
    std::vector<std::uint8_t> bytes;
    const char* expected;
  };
  auto truncated = good.bytes;
  truncated.resize(0x500100);
  auto huge_voice = good.bytes;
  PutLe32(huge_voice, kHeaderVoiceLength, 0x900000);
  auto big_db = good.bytes;
  PutLe32(big_db, kHeaderDbLength, 0x3F0001);  // past 8 MiB of data memory from 0x410000
  auto foreign_slot = good.bytes;
  // The second slot (model 9) signed as model 8.
  foreign_slot[ModelFor(9).fw_package_offset + FirmwareSignatureOffset(9) - 0x3000 + 3] = 8;
  auto other_voice = good.bytes;
  other_voice[ModelFor(9).voice_package_offset + 3] = 7;
  auto binary_db = good.bytes;
  binary_db[ModelFor(9).db_package_offset + 12 + 1] = 0xFF;  // the first version character
  binary_db[ModelFor(9).db_package_offset + 12 + 5] = 0x80;  // one of the name's six
  const std::vector<Case> cases{
      {"truncated", good.name, truncated, "beyond the end of the file"},
      {"voice above 8 MiB", good.name, huge_voice, "above 8 MiB"},
      {"database beyond memory", good.name, big_db, "beyond the device's memory"},
      {"foreign signature", good.name, foreign_slot, "signature names model 8"},
      {"voice differs from name", good.name, other_voice, "differs from the name's 0102"},
      // Bytes that are no text show as U+FFFD: the report stays text.
      {"database version no text", good.name, binary_db, "version \xEF\xBF\xBD"},
      {"name fits nothing", "BrisalS_F0300.bin", good.bytes, "fits no model's pattern"},
      {"upper-case extension", "BrisalS_F0300_V0102_D220115_S0004.BIN", good.bytes,
       "fits no model's pattern"},
      {"too short for a header", good.name, {1, 2, 3}, "shorter than the 16-byte header"},
  };
  EXPECT_EQ(problems(good.name, good.bytes), "");
  for (const auto& c : cases) {
    EXPECT_NE(problems(c.name, c.bytes).find(c.expected), std::string::npos)
        << c.what << ":\n"
        << problems(c.name, c.bytes);
  }
}

// A file name is any bytes: the report shows it as text and never as a line
// of its own (a name holding "\nNo inconsistencies.\n" once made a broken
// package look clean).
TEST(PackageInspector, ShowsAnyFileNameAsTextOnItsOwnLine) {
  ContentOptions small{0x8000, 0x8000};
  const auto good = BuildPackage(9, VersionsFor({0, 3, 0, 0}), 2, small);
  ASSERT_EQ(good.name, "BrisalS_F0300_V0102_D220115_S0004.bin");
  const std::string kBad = "\xEF\xBF\xBD";
  struct Case {
    std::string name;
    std::string shown;  // the start of the report
  };
  const std::vector<Case> cases{
      {"x\nNo inconsistencies.\n.bin", "File: x" + kBad + "No inconsistencies." + kBad + ".bin ("},
      {"\xD0\xBF\xD0\xB0\xD0\xBA\xD0\xB5\xD1\x82.bin",
       "File: \xD0\xBF\xD0\xB0\xD0\xBA\xD0\xB5\xD1\x82.bin ("},
      {"\xFF\xC3(\xE2\x82\r.bin", "File: " + kBad + kBad + "(" + kBad + kBad + kBad + ".bin ("},
      // The name's fields come from the name too.
      {"BrisalS_F03\n0_V0102_D220115_S0004.bin",
       "File: BrisalS_F03" + kBad + "0_V0102_D220115_S0004.bin ("},
  };
  for (const auto& c : cases) {
    const auto report = InspectPackage(c.name, good.bytes);
    const std::string text = FormatReport(report);
    EXPECT_EQ(text.rfind(c.shown, 0), 0u) << text;
    EXPECT_FALSE(report.problems.empty()) << text;
    EXPECT_EQ(text.find("No inconsistencies.\n"), std::string::npos) << text;
  }
  const std::string fields = FormatReport(InspectPackage(cases.back().name, good.bytes));
  EXPECT_NE(fields.find("Name versions: fw 03" + kBad + "0,"), std::string::npos) << fields;
  EXPECT_NE(fields.find("differs from the name's 03" + kBad + "0\n"), std::string::npos) << fields;
}

TEST(PackageBuilder, SuppliedComponentsArePlacedAsTheyAreAndMisfitsRefused) {
  PackageRequest request;
  request.model = 5;
  request.options = {0x8000, 0x8000};
  request.voice = std::vector<std::uint8_t>{0, 2, 0, 7, 1, 2, 3};
  const auto built = BuildPackage(request);
  ASSERT_TRUE(built) << built.error();
  const Package& package = *built;
  const auto& info = ModelFor(5);
  EXPECT_EQ(GetLe32(package.bytes, kHeaderVoiceLength), 7u);
  EXPECT_TRUE(Same(package.bytes, info.voice_package_offset, *request.voice));

  struct Misfit {
    int model;
    std::optional<std::vector<std::uint8_t>> fw, voice, db, sig;
  };
  for (const auto& m : std::vector<Misfit>{
           {8, std::vector<std::uint8_t>(0x3D001), {}, {}, {}},   // longer than its slot
           {3, {}, std::vector<std::uint8_t>(0x2E0001), {}, {}},  // into the database's place
           {5, {}, {}, {}, std::vector<std::uint8_t>(0x2000)},    // no signature block
           {8, {}, {}, {}, std::vector<std::uint8_t>(0x2001)},    // longer than the block
           {7, {}, {}, {}, {}}}) {                                // no packages at all
    PackageRequest bad;
    bad.model = m.model;
    bad.fw = m.fw;
    bad.voice = m.voice;
    bad.db = m.db;
    bad.sig = m.sig;
    const auto refused = BuildPackage(bad);
    ASSERT_FALSE(refused) << m.model;
    EXPECT_FALSE(refused.error().empty());
  }
}

}  // namespace
}  // namespace velmora::packaging
