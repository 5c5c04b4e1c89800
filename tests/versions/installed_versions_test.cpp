/*
 * Checks how firmware, voice, database and signature-block versions are worked out from dumps on
 * disk. A typical test puts a model and an identify answer into the session's identity, plants
 * chosen content in a random image, writes it to the work folder and runs the identification on
 * that path. The firmware result matters to the data side, because version and layout decide where
 * the database of models 3 and 4 is looked for. The session also holds the integrity marks for
 * unread ranges, which are kept by path and outlast a rewritten dump until they are cleared.
 */
#include "versions/installed_versions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "device/device_identity.h"
#include "device/dump_integrity.h"
#include "device/model_catalogue.h"
#include "support/test_support.h"
#include "versions/database_address.h"
#include "versions/device_content.h"
#include "versions/known_images.h"

namespace velmora {
namespace {

using Version = std::array<std::uint8_t, 4>;
// The value of a missing version. Four blank bytes in a dump give the same value, so the two
// cannot be told apart.
constexpr Version kFF{0xFF, 0xFF, 0xFF, 0xFF};

class InstalledVersionsTest : public testing::DeviceTest {
 protected:
  // The same name gives the same path, so a later call replaces the dump while integrity marks
  // made for that path remain in the session.
  std::string WriteDump(const char* name, const std::vector<std::uint8_t>& bytes) {
    const auto path = work_->path() / name;
    testing::WriteFileBytes(path, bytes);
    return path.string();
  }

  // Random firmware of the model's size in which no known row matches.
  static std::vector<std::uint8_t> Firmware(int model, std::uint32_t seed) {
    std::vector<std::uint8_t> fw(ModelFor(model).fw_area_size);
    testing::FillRandom(fw, seed);
    for (const auto& row : KnownFirmwareTable(model)) {
      // Flipping the lowest bit of the last summed byte moves the 8-bit sum by exactly one, so
      // this row stops matching: 0x40 becomes 0x41 or 0x3F.
      if (testing::Sum8(fw, kKnownFirmwareStart, row.dwLength) == row.bSum) {
        fw[kKnownFirmwareStart + row.dwLength - 1] ^= 1;
      }
    }
    return fw;
  }

  // Unlike Firmware, this leaves chance matches with the voice table in place; a test that depends
  // on them has to remove them itself.
  static std::vector<std::uint8_t> Data(int model, std::uint32_t seed) {
    std::vector<std::uint8_t> data(ModelFor(model).data_area_size);
    testing::FillRandom(data, seed);
    return data;
  }

  // Sets just the model and the firmware version. Layout and the other versions keep their values,
  // which is why tests that go through several devices reset the identity first.
  void Identified(int model, Version fw) {
    session_->identity.nModel = static_cast<std::int8_t>(model);
    session_->identity.abFwVersion = fw;
  }
};

// One firmware image and what must come out of it. identify_fw is the version held before the dump
// is examined; where a planted version is expected, the two differ, so a leftover answer is
// noticed.
struct FirmwareCase {
  const char* what;
  int model;
  Version identify_fw;
  std::function<void(std::vector<std::uint8_t>&)> prepare;
  Version expected_fw;
  // 0xFF means that no layout was set. In the cases below a table match gives models 3 and 4
  // layout 0, while a signature gives 1 for model 4 and 2 for model 3.
  std::uint8_t expected_layout;
  std::uint32_t expected_db_address;
};

// A unique table row gives the version, a signature serves when no row matches, and otherwise the
// identify answer stays. The address follows from the result: row 0 of model 3 is v01.00 and leads
// to 0x190000, row 3 is exactly v02.10 and leads to 0x300000.
TEST_F(InstalledVersionsTest, FirmwareByTableOrSignature) {
  const Version answer{0, 3, 0, 0};
  const auto only_row = [](int model, std::size_t row) {
    // The values are captured by copy because the inner lambda runs after the outer call has
    // returned.
    return [model, row](std::vector<std::uint8_t>& fw) {
      // A failed ASSERT_TRUE returns from this lambda alone, so the test body still goes on to its
      // expectations.
      ASSERT_TRUE(
          testing::MakeOnlyRowMatch(fw, kKnownFirmwareStart, KnownFirmwareTable(model), row));
    };
  };
  const auto signature = [](int model, std::uint8_t code, Version v) {
    return [=](std::vector<std::uint8_t>& fw) {
      testing::WriteSignature(fw, FirmwareSignatureOffset(model), code, v);
    };
  };
  const FirmwareCase cases[] = {
      {"model 3 row 3", 3, answer, only_row(3, 3), {0, 2, 1, 0}, 0, 0x300000},
      {"model 3 row 0 is below v02.10", 3, answer, only_row(3, 0), {0, 1, 0, 0}, 0, 0x190000},
      {"model 3 signature at the threshold",
       3,
       answer,
       signature(3, 3, {0, 2, 3, 8}),
       {0, 2, 3, 8},
       2,
       0x410000},
      {"model 4 signature below the threshold",
       4,
       answer,
       signature(4, 4, {0, 2, 4, 2}),
       {0, 2, 4, 2},
       1,
       0x300000},
      {"model 4 row 6", 4, answer, only_row(4, 6), {0, 2, 2, 0}, 0, 0x300000},
      {"model 4 neither: the answer's version decides the place",
       4,
       {0, 2, 0, 0},
       [](auto&) {},
       {0, 2, 0, 0},
       0xFF,
       0x190000},
      {"model 1 row 1", 1, answer, only_row(1, 1), {0, 2, 0, 0}, 0xFF, 0},
      {"model 2 signature", 2, answer, signature(2, 2, {0, 2, 0, 5}), {0, 2, 0, 5}, 0xFF, 0},
      {"model 5 signature of model 6 is no signature", 5, answer, signature(5, 6, {0, 1, 1, 1}),
       answer, 0xFF, 0x410000},
      {"model 5 wrong marker", 5, answer,
       [](auto& fw) {
         // A complete signature is written and then one byte of it changed, so that byte alone
         // must be the reason for keeping the answer's version.
         testing::WriteSignature(fw, 0x1FEF0, 5, {0, 1, 1, 1});
         fw[0x1FEF1] = 0x5C;
       },
       answer, 0xFF, 0x410000},
      {"model 17 signature",
       17,
       answer,
       signature(17, 17, {0, 1, 2, 8}),
       {0, 1, 2, 8},
       0xFF,
       0x480000},
      {"model 8 signature", 8, answer, signature(8, 8, {0, 1, 7, 1}), {0, 1, 7, 1}, 0xFF, 0x410000},
      {"model 3 two rows match: left alone, signature not consulted", 3, answer,
       [](auto& fw) {
         const auto rows = KnownFirmwareTable(3);
         testing::MakeRowMatch(fw, kKnownFirmwareStart, rows[0]);
         testing::MakeRowMatch(fw, kKnownFirmwareStart, rows[1]);
         // If this signature were used, the version would be v02.50 with layout 2. Instead the
         // answer's v03.00 stays and leads to 0x300000.
         testing::WriteSignature(fw, 0x1FEF0, 3, {0, 2, 5, 0});
       },
       answer, 0xFF, 0x300000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A layout found for the previous case would otherwise carry over into cases that expect 0xFF.
    session_->identity = {};
    Identified(c.model, c.identify_fw);
    auto fw = Firmware(c.model, 7);
    c.prepare(fw);
    IdentifyFirmwareVersion(session_->identity, session_->Integrity(),
                            WriteDump("TempFwData.bin", fw));
    EXPECT_EQ(session_->identity.abFwVersion, c.expected_fw);
    EXPECT_EQ(session_->identity.nDataLayout, c.expected_layout);
    EXPECT_EQ(GetDbAddress(session_->identity), c.expected_db_address);
  }
}

// For model 3, layout 2 gives 0x410000 even with v01.00. With layout 0 or 0xFF the firmware
// version decides, so v02.09 gives 0x190000 and v02.10 gives 0x300000. Models from 5 upwards that
// have a fixed address get it although their version is missing, and 0 stands for no database
// place.
TEST_F(InstalledVersionsTest, DatabaseAddresses) {
  struct Case {
    int model;
    std::uint8_t layout;
    Version fw;
    std::uint32_t address;
  };
  const Case cases[] = {
      {3, 2, {0, 1, 0, 0}, 0x410000},
      {4, 1, {0, 3, 0, 0}, 0x300000},
      {4, 0, {0, 2, 0, 9}, 0x190000},
      {3, 0xFF, {0, 2, 1, 0}, 0x300000},
      {5, 0xFF, kFF, 0x410000},
      {6, 0xFF, kFF, 0x510000},
      {8, 0xFF, kFF, 0x410000},
      {21, 0xFF, kFF, 0x410000},
      {17, 0xFF, kFF, 0x480000},
      {22, 0xFF, kFF, 0x480000},
      {2, 0xFF, kFF, 0},
      {7, 0xFF, kFF, 0},
  };
  for (const auto& c : cases) {
    session_->identity.nModel = static_cast<std::int8_t>(c.model);
    session_->identity.nDataLayout = c.layout;
    session_->identity.abFwVersion = c.fw;
    EXPECT_EQ(GetDbAddress(session_->identity), c.address) << "model " << c.model;
  }
}

// The planted start {0, 0, 9, 9} is a decoy that would read as v00.99, so a lookup that takes the
// first bytes instead of the table result is noticed.
TEST_F(InstalledVersionsTest, VoiceOfModels2To4ByTableWithTheirFallbacks) {
  const auto& voice = KnownVoiceTable();
  struct Case {
    const char* what;
    int model;
    int row;  // -1: no row matches
    Version first_bytes;
    Version expected;
  };
  const Case cases[] = {
      // Model 2 has 2 MB of data memory: row 0 is the only row that fits in it.
      {"model 2 row 0", 2, 0, {0, 0, 9, 9}, voice[0].abVersion},
      {"model 2 no row: missing, not the first bytes", 2, -1, {0, 0, 9, 9}, kFF},
      {"model 3 row 15", 3, 15, {0, 0, 9, 9}, voice[15].abVersion},
      {"model 4 no row: the first bytes", 4, -1, {0, 0, 3, 7}, {0, 0, 3, 7}},
      {"model 4 no row, blank start", 4, -1, kFF, kFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    session_->identity = {};
    Identified(c.model, {0, 2, 2, 0});
    // Layout 0 with v02.20 puts the database of models 3 and 4 at 0x300000, where the header is
    // planted below.
    session_->identity.nDataLayout = 0;
    auto data = Data(c.model, 11);
    std::copy(c.first_bytes.begin(), c.first_bytes.end(), data.begin());
    if (c.row >= 0) {
      // This has to follow the copy of first_bytes: the row's range begins at byte 0, so changing
      // those bytes afterwards would alter its sum.
      ASSERT_TRUE(testing::MakeOnlyRowMatch(data, 0, voice, c.row));
    } else {
      for (const auto& row : voice) {
        if (testing::Sum8(data, 0, row.dwLength) == row.bSum) data[row.dwLength - 1] ^= 1;
      }
    }
    // Model 2 has no database address, and 0x300000 lies past its 2 MB.
    if (c.model != 2) testing::WriteDbHeader(data, 0x300000, "10201231");
    IdentifyDataVersions(session_->identity, session_->Integrity(),
                         WriteDump("TempImageData.bin", data));
    EXPECT_EQ(session_->identity.abVoiceVersion, c.expected);
    if (c.model == 2) {
      EXPECT_TRUE(IsMissing(session_->identity.acDbVersion));
    } else {
      EXPECT_EQ(FormatDbVersion(session_->identity.acDbVersion), "v1.0 201231");
    }
  }
}

TEST_F(InstalledVersionsTest, FixedPlacesOfTheLaterModels) {
  for (int model : {5, 6, 8, 9, 16, 17, 18, 19, 20, 21, 22}) {
    SCOPED_TRACE(model);
    session_->identity = {};
    Identified(model, {0, 3, 0, 0});
    auto data = Data(model, 100 + model);
    const Version voice{0, 1, 0, 2};
    std::copy(voice.begin(), voice.end(), data.begin());
    testing::WriteDbHeader(data, FixedDatabaseAddress(model), "21231130");
    const Version sig{0, 0, 0, 4};
    // Planted for every model in the list, although only model 8 takes its last four data bytes as
    // a version. The others must report it missing.
    std::copy(sig.begin(), sig.end(), data.end() - 4);
    IdentifyDataVersions(session_->identity, session_->Integrity(),
                         WriteDump("TempImageData.bin", data));
    EXPECT_EQ(session_->identity.abVoiceVersion, voice);
    EXPECT_EQ(FormatDbVersion(session_->identity.acDbVersion), "v2.1 231130");
    EXPECT_EQ(session_->identity.abSigVersion, model == 8 ? sig : kFF);
  }
}

// The steps share one session and reuse dump names, so their order counts. A version that depends
// on an unread block must come out missing even when the bytes in the dump look right.
TEST_F(InstalledVersionsTest, NothingIsReadFromUntrustedRanges) {
  // Firmware: a row that matches, but part of the summed range was never read.
  Identified(3, {0, 3, 0, 0});
  auto fw = Firmware(3, 5);
  ASSERT_TRUE(testing::MakeOnlyRowMatch(fw, kKnownFirmwareStart, KnownFirmwareTable(3), 1));
  const std::string fw_path = WriteDump("TempFwData.bin", fw);
  // The block from 0x10000 to 0x10400 lies inside the summed range of row 1. The result must be
  // kFF; the answer's v03.00 may not stand in for it.
  session_->Integrity().MarkRangeUntrusted(fw_path, 0x10000, 1024);
  IdentifyFirmwareVersion(session_->identity, session_->Integrity(), fw_path);
  EXPECT_EQ(session_->identity.abFwVersion, kFF);

  // Without the firmware, model 3's database place is a guess: no version from it.
  auto data3 = Data(3, 8);
  // The identity still comes from the step above, so its firmware version is kFF.
  testing::WriteDbHeader(data3, 0x300000, "10201231");
  IdentifyDataVersions(session_->identity, session_->Integrity(),
                       WriteDump("TempImageData.bin", data3));
  EXPECT_TRUE(IsMissing(session_->identity.acDbVersion));

  // A signature-only model whose signature block was not read.
  session_->identity = {};
  Identified(8, {0, 3, 0, 0});
  fw = Firmware(8, 6);
  testing::WriteSignature(fw, 0x3FEF0, 8, {0, 1, 0, 0});
  const std::string fw8_path = WriteDump("TempFwData.bin", fw);
  // The path is the one used for model 3 above, so the old mark at 0x10000 has to go before the
  // new one is set.
  session_->Integrity().ClearDumpIntegrity(fw8_path);
  // The signature at 0x3FEF0 falls into this block, which runs from 0x3FC00 to 0x40000.
  session_->Integrity().MarkRangeUntrusted(fw8_path, 0x3FC00, 1024);
  IdentifyFirmwareVersion(session_->identity, session_->Integrity(), fw8_path);
  EXPECT_EQ(session_->identity.abFwVersion, kFF);

  // Model 3: a voice row beyond the unread block must not fall back to bytes 0..3.
  session_->identity = {};
  Identified(3, {0, 2, 2, 0});
  session_->identity.nDataLayout = 0;
  auto data = Data(3, 9);
  testing::WriteDbHeader(data, 0x300000, "10201231");
  const std::string data_path = WriteDump("TempImageData.bin", data);
  // Bytes 0 to 3 are readable, but a row reaching past 0x200000 cannot be checked and might be the
  // true match.
  session_->Integrity().MarkRangeUntrusted(data_path, 0x200000, 1024);
  session_->Integrity().MarkRangeUntrusted(data_path, 0x300000, 1024);
  IdentifyDataVersions(session_->identity, session_->Integrity(), data_path);
  EXPECT_EQ(session_->identity.abVoiceVersion, kFF);
  EXPECT_TRUE(IsMissing(session_->identity.acDbVersion));

  // Model 8: voice and signature-block version each on their own.
  session_->identity = {};
  Identified(8, {0, 3, 0, 0});
  data = Data(8, 10);
  testing::WriteDbHeader(data, 0x410000, "10201231");
  const std::string data8_path = WriteDump("TempImageData.bin", data);
  session_->Integrity().ClearDumpIntegrity(data8_path);
  session_->Integrity().MarkRangeUntrusted(data8_path, 0, 1024);
  // The last block of the 8 MB area holds the signature-block version in its final four bytes. The
  // database header at 0x410000 lies in neither marked block and is still read.
  session_->Integrity().MarkRangeUntrusted(data8_path, 0x7FFC00, 1024);
  IdentifyDataVersions(session_->identity, session_->Integrity(), data8_path);
  EXPECT_EQ(session_->identity.abVoiceVersion, kFF);
  EXPECT_EQ(session_->identity.abSigVersion, kFF);
  EXPECT_EQ(FormatDbVersion(session_->identity.acDbVersion), "v1.0 201231");
}

// Here the versions already held are kept, whereas a dump with unread ranges turns the affected
// ones into missing.
TEST_F(InstalledVersionsTest, DumpThatCannotBeOpenedChangesNothing) {
  Identified(8, {0, 3, 0, 0});
  session_->identity.abVoiceVersion = {0, 0, 0, 1};
  IdentifyFirmwareVersion(session_->identity, session_->Integrity(),
                          (work_->path() / "missing.bin").string());
  IdentifyDataVersions(session_->identity, session_->Integrity(),
                       (work_->path() / "missing.bin").string());
  EXPECT_EQ(session_->identity.abFwVersion, (Version{0, 3, 0, 0}));
  EXPECT_EQ(session_->identity.abVoiceVersion, (Version{0, 0, 0, 1}));
}

// Places are counted by the model's area and not by the file's length. The 1 MB file contains the
// voice bytes, but 0x410000 and the end of the 8 MB area lie past it, and its own last four bytes
// are not taken for the signature-block version.
TEST_F(InstalledVersionsTest, ShortDumpLeavesFixedPlacesBeyondItsEndMissing) {
  Identified(8, {0, 3, 0, 0});
  auto data = Data(8, 12);
  data.resize(0x100000);  // an old, shorter file of some earlier program
  IdentifyDataVersions(session_->identity, session_->Integrity(),
                       WriteDump("TempImageData.bin", data));
  EXPECT_EQ(session_->identity.abVoiceVersion, (Version{data[0], data[1], data[2], data[3]}));
  EXPECT_TRUE(IsMissing(session_->identity.acDbVersion));
  EXPECT_EQ(session_->identity.abSigVersion, kFF);
}

}  // namespace
}  // namespace velmora
