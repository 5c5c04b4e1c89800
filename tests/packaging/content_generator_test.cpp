/*
 * Builds firmware and data memories for chosen component versions and checks that the same
 * versions can be found in them again. A version shows up in two ways: as the one row of a
 * known-image table that CountKnownMatches finds in the memory, or as plain bytes at an expected
 * place, such as the firmware signature or the database header. Each generating call passes a
 * fixed seed, so a failing case can be repeated with the same bytes. Other checks cover byte runs,
 * database addresses and the menu block.
 */
#include "packaging/content_generator.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "packaging/known_image_fit.h"
#include "packaging/package_builder.h"
#include "versions/known_images.h"

namespace velmora::packaging {
namespace {

ComponentVersions Versions(VersionDigits fw, VersionDigits voice = {0, 0, 0, 6}) {
  ComponentVersions v;
  v.fw = fw;
  v.voice = voice;
  return v;
}

// The count restarts at 1 on every change of value, so 7 7 3 gives 2 and an empty span gives 0.
std::size_t LongestRun(std::span<const std::uint8_t> bytes) {
  std::size_t longest = 0, run = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    run = (i > 0 && bytes[i] == bytes[i - 1]) ? run + 1 : 1;
    longest = std::max(longest, run);
  }
  return longest;
}

// Every row of every firmware table can be chosen, and then only that row matches;
// a version no row carries matches none (and the signature names it instead).
TEST(ContentGenerator, FirmwareMatchesExactlyTheChosenKnownRow) {
  for (int model = 1; model <= 4; ++model) {
    const auto table = KnownFirmwareTable(model);
    std::vector<VersionDigits> choices;
    for (const auto& row : table) choices.push_back(row.abVersion);
    choices.push_back({0, 3, 0, 0});  // in no table
    for (const auto& fw : choices) {
      const auto [memory, warning] = GenerateFirmware(model, fw, 5);
      EXPECT_TRUE(warning.empty()) << warning;
      VersionDigits found{};
      const int matches = CountKnownMatches(memory, kKnownFirmwareStart, table, &found);
      // The expected count comes from the table itself, so the extra version 0 3 0 0 must give 0
      // matches, and found is compared only when a row exists.
      const bool in_table = RowOfVersion(table, fw) >= 0;
      EXPECT_EQ(matches, in_table ? 1 : 0) << "model " << model << " fw " << VersionDigitsText(fw);
      if (in_table) {
        EXPECT_EQ(found, fw);
      }
      // The signature is checked for table versions too. For model 2 and version 0 3 0 0 it reads
      // A4 5B 6D 02 00 03 00 00.
      const auto sig = FirmwareSignatureOffset(model);
      EXPECT_EQ(memory[sig], 0xA4);
      EXPECT_EQ(memory[sig + 1], 0x5B);
      EXPECT_EQ(memory[sig + 2], 0x6D);
      EXPECT_EQ(memory[sig + 3], model);
      EXPECT_TRUE(std::equal(fw.begin(), fw.end(), memory.begin() + sig + 4));
    }
  }
}

TEST(ContentGenerator, VoiceMatchesExactlyTheChosenKnownRowOnModelsTwoToFour) {
  const auto table = KnownVoiceTable();
  struct Case {
    int model;
    VersionDigits fw;
    int row;  // -1: a voice version no row carries
  };
  // The firmware version belongs to the case because the database address depends on it, and a
  // voice row that reaches past that address covers database bytes as well.
  for (const auto& c : std::vector<Case>{{2, {0, 2, 0, 0}, 0},
                                         {2, {0, 2, 0, 0}, 13},
                                         {3, {0, 2, 3, 8}, 15},
                                         {3, {0, 1, 0, 0}, 0},  // database at 0x190000
                                         {3, {0, 1, 0, 0}, 9},  // rows reach into it
                                         {4, {0, 2, 1, 0}, 4},
                                         {4, {0, 2, 1, 0}, -1}}) {
    const VersionDigits voice = c.row >= 0 ? table[c.row].abVersion : VersionDigits{0, 1, 0, 2};
    const auto content = GenerateDeviceContent(c.model, Versions(c.fw, voice), 9);
    EXPECT_TRUE(content.warning.empty()) << content.warning;
    VersionDigits found{};
    const int matches = CountKnownMatches(content.data, kKnownVoiceStart, table, &found);
    EXPECT_EQ(matches, c.row >= 0 ? 1 : 0) << "model " << c.model << " row " << c.row;
    if (c.row >= 0) {
      EXPECT_EQ(found, voice);
    }
    // The voice version stands in the first four bytes even when no table row matches, as in the
    // last case.
    EXPECT_TRUE(std::equal(voice.begin(), voice.end(), content.data.begin()));
  }
  // On model 2 every row longer than its 2 MiB sums the whole memory, and two
  // of those rows share a sum: such a voice cannot be recognised there.
  const auto ambiguous = GenerateDeviceContent(2, Versions({0, 2, 0, 0}, table[4].abVersion), 9);
  EXPECT_FALSE(ambiguous.warning.empty());
}

TEST(ContentGenerator, DeterministicPerSeedAndWithoutRuns) {
  const auto a = GenerateDeviceContent(8, Versions({0, 3, 0, 0}), 1);
  const auto b = GenerateDeviceContent(8, Versions({0, 3, 0, 0}), 1);
  const auto c = GenerateDeviceContent(8, Versions({0, 3, 0, 0}), 2);
  EXPECT_EQ(a.firmware, b.firmware);
  EXPECT_EQ(a.data, b.data);
  EXPECT_NE(a.data, c.data);
  const std::uint32_t end = FirmwareEnd(8);
  // Only the part before the firmware's end is measured, since the 0xFF filling behind it is one
  // long run.
  EXPECT_LE(LongestRun(std::span(a.firmware).first(end)), 4u);
  // Version bytes such as 00 00 00 06 make the longest runs; the menu block
  // holds small setting values and is left out.
  EXPECT_LE(LongestRun(std::span(a.data).first(kMenuAddressB)), 4u);
  EXPECT_LE(LongestRun(std::span(a.data).subspan(kMenuAddressB + 1024)), 4u);
  EXPECT_TRUE(
      std::all_of(a.firmware.begin() + end, a.firmware.end(), [](auto b) { return b == 0xFF; }));
}

TEST(ContentGenerator, DataCarriesVersionsWhereIdentificationLooks) {
  struct Case {
    int model;
    VersionDigits fw;
    std::uint32_t db_address;
  };
  for (const auto& c : std::vector<Case>{{3, {0, 2, 1, 0}, 0x300000},  // table row, layout 0
                                         {3, {0, 2, 0, 0}, 0x190000},  // table row, old
                                         {3, {0, 2, 3, 8}, 0x410000},  // signature, new
                                         {4, {0, 2, 4, 2}, 0x300000},  // signature, below
                                         {5, {0, 1, 1, 2}, 0x410000},
                                         {6, {0, 1, 0, 5}, 0x510000},
                                         {17, {0, 1, 0, 0}, 0x480000},
                                         {8, {0, 3, 0, 0}, 0x410000}}) {
    ComponentVersions v = Versions(c.fw, {0, 1, 0, 2});
    v.db = {'1', '0', '2', '3', '0', '7', '2', '1'};
    v.sig = {0, 0, 1, 7};
    // The address is checked first because the header below is read relative to it. Model 3 alone
    // uses three: 0x190000, 0x300000 and 0x410000, depending on its firmware.
    EXPECT_EQ(InstalledDbAddress(c.model, c.fw), c.db_address) << c.model;
    const auto content = GenerateDeviceContent(c.model, v, 3);
    // The eight digits are not contiguous: header bytes 2 and 4 lie between them and are skipped.
    // With 10230721 at 0x410000, the first digit is at 0x41000D and the second at 0x41000F.
    const auto* header = content.data.data() + c.db_address + 12;
    const char version[8] = {char(header[1]), char(header[3]), char(header[5]), char(header[6]),
                             char(header[7]), char(header[8]), char(header[9]), char(header[10])};
    EXPECT_TRUE(std::equal(v.db.begin(), v.db.end(), version)) << c.model;
    if (c.model >= 5) {
      EXPECT_TRUE(std::equal(v.voice.begin(), v.voice.end(), content.data.begin()));
    }
    if (c.model == 8) {
      EXPECT_TRUE(std::equal(v.sig.begin(), v.sig.end(), content.data.end() - 4));
    }
  }
}

// Model 8 keeps the block inside its data memory, while model 5 delivers it separately in
// settings.
TEST(ContentGenerator, MenuBlockAtTheModelsLocation) {
  const auto b = GenerateDeviceContent(8, Versions({0, 3, 0, 0}), 4);
  const auto* block = b.data.data() + kMenuAddressB;
  EXPECT_EQ(std::vector<std::uint8_t>(block + 1020, block + 1024),
            (std::vector<std::uint8_t>{0x19, 0x54, 0xAF, 0x13}));
  EXPECT_GE(block[33], 4);
  EXPECT_LE(block[33], 5);
  EXPECT_GE(block[40], 12);
  const auto a = GenerateDeviceContent(5, Versions({0, 1, 0, 0}), 4);
  // This must stop the test on failure, because the lines below index into settings and would read
  // outside a shorter buffer.
  ASSERT_EQ(a.settings.size(), 1024u);
  EXPECT_GE(a.settings[34], 1);
  EXPECT_LE(a.settings[34], 3);
  EXPECT_TRUE(
      std::all_of(a.settings.begin(), a.settings.begin() + 45, [](auto v) { return v <= 40; }));
}

}  // namespace
}  // namespace velmora::packaging
