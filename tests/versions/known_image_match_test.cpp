/*
 * Holds the single-pass search of the known-image tables against the slower method that tests one
 * row at a time. Both count matching rows and keep a version, and the two results must be equal on
 * random, adjusted and generated images. Images are handed over as in-memory streams, and one
 * stream serves both searches, so neither may rely on where the other left the read position.
 * Further tests cover the modulo 256 sum, the agreement between tables and catalogue, and files
 * that end too early.
 */
#include "versions/known_image_match.h"

#include <gtest/gtest.h>

#include <sstream>

#include "device/model_catalogue.h"
#include "packaging/content_generator.h"
#include "versions/checksum.h"
#include "versions/device_content.h"
#include "versions/known_images.h"

namespace velmora {
namespace {

// The stream holds its own copy of the bytes, so changing the vector afterwards does not affect
// it.
std::istringstream AsFile(const std::vector<std::uint8_t>& bytes) {
  return std::istringstream(std::string(bytes.begin(), bytes.end()), std::ios::binary);
}

// The row-by-row method, counted as identification counts it.
TableSearch PerRowFirmware(std::istream& file, int model) {
  TableSearch search;
  for (int row = 0; row < static_cast<int>(KnownFirmwareTable(model).size()); ++row) {
    VersionBytes version{};
    if (MatchKnownFirmware(file, model, row, version)) {
      ++search.matches;
      // With several matches the last matching row's version stays. The single pass has to keep
      // the same one, because ExpectSame compares versions even when the match is not unique.
      search.version = version;
    }
  }
  return search;
}

TableSearch PerRowVoice(std::istream& file) {
  TableSearch search;
  for (int row = 0; row < static_cast<int>(KnownVoiceTable().size()); ++row) {
    VersionBytes version{};
    if (MatchKnownVoice(file, row, version)) {
      ++search.matches;
      search.version = version;
    }
  }
  return search;
}

void ExpectSame(const TableSearch& single, const TableSearch& per_row) {
  EXPECT_EQ(single.matches, per_row.matches);
  EXPECT_EQ(single.version, per_row.version);
}

// The catalogue says which models are told by their image tables; the
// tables must be there for exactly those.
TEST(KnownImageTables, ExistForTheModelsTheCatalogueTellsByThem) {
  for (int code = kMinModelCode; code <= kMaxModelCode; ++code) {
    EXPECT_EQ(!KnownFirmwareTable(code).empty(),
              ModelFor(code).fw_version_rule == FirmwareVersionRule::kKnownImages)
        << code;
  }
}

// 0xFF + 0x02 + 0x80 is 0x181, which leaves 0x81. Starting from 0x7F the total is 0x200, which
// leaves 0x00. Without bytes the start value comes back unchanged.
TEST(Checksum8, AddsModulo256FromTheStartValue) {
  const std::vector<std::uint8_t> bytes{0xFF, 0x02, 0x80};
  EXPECT_EQ(Checksum8(bytes, 0), 0x81);
  EXPECT_EQ(Checksum8(bytes, 0x7F), 0x00);
  EXPECT_EQ(Checksum8({}, 0x12), 0x12);
}

TEST(KnownImageMatch, SinglePassAgreesWithRowByRowOnFirmwareOfModels1To4) {
  for (int model = 1; model <= 4; ++model) {
    const auto rows = KnownFirmwareTable(model);
    std::vector<std::uint8_t> fw(ModelFor(model).fw_area_size);
    // Each row alone, two rows at once, and none.
    for (std::size_t chosen = 0; chosen <= rows.size() + 1; ++chosen) {
      SCOPED_TRACE(::testing::Message() << "model " << model << " case " << chosen);
      testing::FillRandom(fw, static_cast<std::uint32_t>(model * 100 + chosen));
      // The last case leaves the random bytes as they are. A row can still match by chance, so
      // that case checks agreement and not a count of zero.
      if (chosen < rows.size()) {
        ASSERT_TRUE(testing::MakeOnlyRowMatch(fw, kKnownFirmwareStart, rows, chosen));
      } else if (chosen == rows.size()) {
        // The shorter row first: the longer row's last byte then leaves it matching.
        const auto& [shorter, longer] =
            std::minmax(rows[0], rows[1], [](auto& a, auto& b) { return a.dwLength < b.dwLength; });
        testing::MakeRowMatch(fw, kKnownFirmwareStart, shorter);
        testing::MakeRowMatch(fw, kKnownFirmwareStart, longer);
      }
      auto file = AsFile(fw);
      const TableSearch single = SearchKnownFirmware(file, model);
      ExpectSame(single, PerRowFirmware(file, model));
      if (chosen < rows.size()) {
        EXPECT_TRUE(single.Unique());
        EXPECT_EQ(single.version, rows[chosen].abVersion);
      }
      if (chosen == rows.size()) {
        // At least two, since a further row can match by chance.
        EXPECT_GE(single.matches, 2);
      }
    }
  }
}

TEST(KnownImageMatch, SinglePassAgreesWithRowByRowOnVoicePacks) {
  const auto rows = KnownVoiceTable();
  std::vector<std::uint8_t> data(0x500000);
  for (std::size_t chosen : {std::size_t{0}, std::size_t{7}, std::size_t{13}}) {
    SCOPED_TRACE(chosen);
    testing::FillRandom(data, static_cast<std::uint32_t>(chosen));
    ASSERT_TRUE(testing::MakeOnlyRowMatch(data, kKnownVoiceStart, rows, chosen));
    auto file = AsFile(data);
    const TableSearch single = SearchKnownVoice(file);
    ExpectSame(single, PerRowVoice(file));
    EXPECT_TRUE(single.Unique());
    EXPECT_EQ(single.version, rows[chosen].abVersion);
  }
}

TEST(KnownImageMatch, SinglePassAgreesWithRowByRowOnGeneratedDevices) {
  const VersionBytes unknown{0, 9, 9, 9};  // a version no table row carries
  for (int model = 1; model <= 4; ++model) {
    std::vector<VersionBytes> versions;
    for (const auto& row : KnownFirmwareTable(model)) versions.push_back(row.abVersion);
    versions.push_back(unknown);
    for (const auto& fw : versions) {
      // Without the casts the version bytes would be printed as characters.
      SCOPED_TRACE(::testing::Message() << "model " << model << " fw " << int(fw[2]) << int(fw[3]));
      auto file = AsFile(packaging::GenerateFirmware(model, fw, 5).bytes);
      const TableSearch single = SearchKnownFirmware(file, model);
      ExpectSame(single, PerRowFirmware(file, model));
      // A generated image must match its own row and no other, and a version outside the table
      // must not match by accident.
      EXPECT_EQ(single.matches, fw == unknown ? 0 : 1);
    }
  }
  // Voice packs: every row's range reads megabytes row by row, so a few rows per model.
  const auto voice = KnownVoiceTable();
  const std::pair<int, std::vector<int>> voice_cases[] = {{2, {0}}, {3, {1, 13}}, {4, {6, 15}}};
  for (const auto& [model, rows] : voice_cases) {
    for (int row : rows) {
      SCOPED_TRACE(::testing::Message() << "model " << model << " voice row " << row);
      packaging::ComponentVersions versions;
      versions.voice = voice[row].abVersion;
      // Voice pack and database share the data area, and the database address depends on the
      // firmware version, so the plan is made for that address before the data is generated.
      const auto plan = packaging::PlanData(model, packaging::InstalledDbAddress(model, versions.fw));
      auto file = AsFile(packaging::GenerateData(model, versions, 11, plan).bytes);
      const TableSearch single = SearchKnownVoice(file);
      ExpectSame(single, PerRowVoice(file));
      EXPECT_TRUE(single.Unique());
      EXPECT_EQ(single.version, voice[row].abVersion);
    }
  }
}

TEST(KnownImageMatch, BytesBeyondAShortFileCountAsZero) {
  // A firmware file that ends inside every model 3 row: the missing bytes add nothing.
  std::vector<std::uint8_t> fw(0x3000 + 1000);
  testing::FillRandom(fw, 3);
  const auto rows = KnownFirmwareTable(3);
  std::vector<std::uint8_t> padded = fw;
  // The padding is sized by row 4 but summed over row 2, so row 4 must be at least as long as row
  // 2 to cover it.
  padded.resize(0x3000 + rows[4].dwLength, 0);
  const std::uint8_t sum = testing::Sum8(padded, 0x3000, rows[2].dwLength);
  // Adding the difference modulo 256 makes row 2 match. With a wanted sum of 0x10 and an actual
  // 0xF0, the last byte grows by 0x20, and 0x110 leaves 0x10.
  fw.back() = static_cast<std::uint8_t>(fw.back() + rows[2].bSum - sum);

  auto file = AsFile(fw);
  // The rows reach past the end of this stream, and both searches below use it again, so an
  // end-of-file state must not stop a later read.
  const auto sums = SumTableRows(file, kKnownFirmwareStart, rows);
  EXPECT_EQ(sums[2], rows[2].bSum);
  ExpectSame(SearchKnownFirmware(file, 3), PerRowFirmware(file, 3));

  // A file that ends before the start sums to zero everywhere.
  auto tiny = AsFile(std::vector<std::uint8_t>(100, 0x55));
  for (auto s : SumTableRows(tiny, kKnownFirmwareStart, rows)) EXPECT_EQ(s, 0);
}

}  // namespace
}  // namespace velmora
