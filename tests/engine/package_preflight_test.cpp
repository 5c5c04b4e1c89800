/*
 * Checks what CheckPackage() lets through before anything is written, and which problem it names
 * for the rest. Parts() makes signed components of chosen lengths, BuildPackage() lays them out,
 * and Check() writes the bytes to a file and runs the check on it. The passing packages include
 * some that fill their region exactly; the refused ones are rows of a table, several of them a
 * single byte over such a limit.
 */
#include "engine/package_preflight.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/engine_fixture.h"

namespace velmora {
namespace {

using testing::BuildPackage;
using testing::PackageParts;
using testing::Pattern;

// Copies exactly four characters, so the text must not be shorter.
std::array<char, 4> Field(const char* t) { return {t[0], t[1], t[2], t[3]}; }

// Components for a model; the firmware carries the model's own signature.
PackageParts Parts(int model, std::uint32_t fw, std::uint32_t voice, std::uint32_t db,
                   std::uint32_t sig) {
  // A seed for each component keeps their bytes apart; a length of 0 leaves the component empty.
  PackageParts parts{Pattern(fw, 1), Pattern(voice, 2), Pattern(db, 3), Pattern(sig, 4)};
  // Signing comes after the pattern, which would otherwise overwrite the signature. A test wanting
  // unsigned firmware replaces the bytes afterwards.
  testing::SignFirmware(parts.firmware, model);
  return parts;
}

class PreflightTest : public testing::DeviceTest {
 protected:
  // Rewrites the same file on each call. The default field is all digits, as model 3 requires.
  PackageProblem Check(int model, const std::vector<std::uint8_t>& bytes,
                       const char* field = "0240") {
    const auto path = work_->path() / "p.bin";
    testing::WriteFileBytes(path, bytes);
    return CheckPackage(model, path.string(), Field(field));
  }
};

TEST_F(PreflightTest, SoundPackagesPass) {
  EXPECT_EQ(Check(8, BuildPackage(8, Parts(8, 0x3D000, 0x800, 0x800, 0x2000))), PackageProblem::kNone);
  EXPECT_EQ(Check(9, BuildPackage(9, Parts(9, 0x3D000, 0x800, 0x800, 0))), PackageProblem::kNone);
  EXPECT_EQ(Check(3, BuildPackage(3, Parts(3, 0x1D000, 0x800, 0x800, 0))), PackageProblem::kNone);
  EXPECT_EQ(Check(2, BuildPackage(2, Parts(2, 0x4000, 0x800, 0, 0))), PackageProblem::kNone);
  // 0xD000 bytes is the largest image model 1 takes; the table below refuses 0xD001.
  EXPECT_EQ(Check(1, Pattern(0xD000, 5)), PackageProblem::kNone);
  // Models recognised by their tables need no signature; only another model's is refused.
  auto unsigned_3 = Parts(3, 0x1D000, 0x800, 0x800, 0);
  // Replaces the signed firmware with plain pattern bytes, which takes the signature away.
  unsigned_3.firmware = Pattern(0x1D000, 6);
  EXPECT_EQ(Check(3, BuildPackage(3, unsigned_3)), PackageProblem::kNone);
  // The regions are full to their last byte, no further.
  EXPECT_EQ(Check(8, BuildPackage(8, Parts(8, 0x3D000, 0x400, 0x3EC000, 0))), PackageProblem::kNone);
  // A model 8 package without a signature block compares it as equal and writes nothing.
  EXPECT_EQ(Check(8, BuildPackage(8, Parts(8, 0x3D000, 0x800, 0x800, 0))), PackageProblem::kNone);
}

TEST_F(PreflightTest, RefusesWhatCannotBeWrittenWhole) {
  struct Case {
    const char* what;
    int model;
    // A function, so that a package, some of them several megabytes, is built only when its row is
    // checked.
    std::function<std::vector<std::uint8_t>()> bytes;
    const char* field;
    PackageProblem problem;
  } cases[] = {
      {"model 1 image beyond the firmware memory", 1, [] { return Pattern(0xD001, 1); }, "0100",
       PackageProblem::kTooLarge},
      {"header only", 8, [] { return std::vector<std::uint8_t>(8, 0); }, "0100",
       PackageProblem::kTruncated},
      {"firmware slot cut short", 9,
       [] {
         auto p = BuildPackage(9, Parts(9, 0x3D000, 0, 0, 0));
         // The first slot ends at 0x3D010 and survives the cut; the second, which model 9 uses,
         // does not.
         p.resize(0x70000);
         return p;
       },
       "0100", PackageProblem::kTruncated},
      {"header firmware longer than the memory", 3,
       [] { return BuildPackage(3, Parts(3, 0x1D400, 0x400, 0x400, 0)); }, "0240",
       PackageProblem::kTooLarge},
      {"voice past the end", 2,
       [] {
         auto p = BuildPackage(2, Parts(2, 0x1000, 0x800, 0, 0));
         // With no database or signature behind it, the voice ends the file and is now one byte
         // short.
         p.resize(p.size() - 1);
         return p;
       },
       "0100", PackageProblem::kTruncated},
      {"database beyond model 3 data memory at 0x410000", 3,
       [] { return BuildPackage(3, Parts(3, 0x1000, 0x400, 0xF0001, 0)); }, "0238",
       PackageProblem::kTooLarge},
      {"model 3 firmware field not digits", 3,
       [] { return BuildPackage(3, Parts(3, 0x1000, 0x400, 0x400, 0)); }, "02x8",
       PackageProblem::kBadFwField},
      {"signature block of 0x1000", 8,
       [] { return BuildPackage(8, Parts(8, 0x3D000, 0x400, 0x400, 0x1000)); }, "0100",
       PackageProblem::kBadSignature},
      {"firmware signed for model 9", 8,
       [] {
         auto parts = Parts(8, 0x3D000, 0x400, 0x400, 0x2000);
         // The last byte is the model number: 9, in a package checked for model 8.
         const std::uint8_t sig[] = {0xA4, 0x5B, 0x6D, 9};
         std::copy(std::begin(sig), std::end(sig), parts.firmware.begin() + 0x3CEF0);
         return BuildPackage(8, parts);
       },
       "0100", PackageProblem::kWrongModel},
      {"model 20 signature where its firmware lands", 20,
       [] {
         auto parts = Parts(20, 0x3D000, 0x400, 0x400, 0);
         const std::uint8_t sig[] = {0xA4, 0x5B, 0x6D, 8};
         // Model 20's firmware is written at 0x6000, 0x3000 higher than model 8's, so its
         // signature sits 0x3000 earlier in the file: 0x3CEF0 - 0x3000 = 0x39EF0.
         std::copy(std::begin(sig), std::end(sig), parts.firmware.begin() + 0x39EF0);
         return BuildPackage(20, parts);
       },
       "0100", PackageProblem::kWrongModel},
      {"model without a memory layout", 7, [] { return Pattern(0x100, 1); }, "0100",
       PackageProblem::kWrongModel},
      // Each component stays in its own region of the data memory.
      {"model 8 voice reaching the database", 8,
       [] { return BuildPackage(8, Parts(8, 0x3D000, 0x410001, 0x400, 0)); }, "0100",
       PackageProblem::kTooLarge},
      {"model 8 database reaching the menu block", 8,
       [] { return BuildPackage(8, Parts(8, 0x3D000, 0x400, 0x3EC001, 0)); }, "0100",
       PackageProblem::kTooLarge},
      {"model 3 voice reaching the old layout's database", 3,
       [] { return BuildPackage(3, Parts(3, 0x1000, 0x190001, 0x400, 0)); }, "0209",
       PackageProblem::kTooLarge},
      {"model 5 database past the data memory", 5,
       [] { return BuildPackage(5, Parts(5, 0x1D000, 0x400, 0x3F0001, 0)); }, "0100",
       PackageProblem::kTooLarge},
      // A firmware that is blank, or unsigned where the model's always is.
      {"model 8 firmware without a signature", 8,
       [] {
         auto parts = Parts(8, 0x3D000, 0x400, 0x400, 0x2000);
         // Parts() has signed the firmware, so it is replaced whole; the other components stay
         // valid and cannot cause the refusal.
         parts.firmware = Pattern(0x3D000, 9);
         return BuildPackage(8, parts);
       },
       "0100", PackageProblem::kNoFirmware},
      {"model 5 firmware without a signature", 5,
       [] {
         auto parts = Parts(5, 0x1D000, 0x400, 0x400, 0);
         parts.firmware = Pattern(0x1D000, 9);
         return BuildPackage(5, parts);
       },
       "0100", PackageProblem::kNoFirmware},
      {"model 3 blank firmware", 3,
       [] {
         auto parts = Parts(3, 0x1D000, 0x400, 0x400, 0);
         // Model 3 may come unsigned, as the passing test shows, but not blank: all 0xFF counts as
         // no firmware.
         parts.firmware.assign(0x1D000, 0xFF);
         return BuildPackage(3, parts);
       },
       "0240", PackageProblem::kNoFirmware},
      {"model 1 blank image", 1, [] { return std::vector<std::uint8_t>(0xD000, 0xFF); }, "0100",
       PackageProblem::kNoFirmware},
  };
  // A limit traced: a database at 0x410000 may take 0x3EC000 bytes on model 8, up to 0x7FC000.
  // That length passes above, and the row with 0x3EC001 is refused.
  for (const auto& c : cases) {
    EXPECT_EQ(Check(c.model, c.bytes(), c.field), c.problem) << c.what;
  }
  // Calls CheckPackage() directly, because Check() would create the file.
  EXPECT_EQ(CheckPackage(8, (work_->path() / "none.bin").string(), Field("0100")),
            PackageProblem::kUnreadable);
}

}  // namespace
}  // namespace velmora
