/*
 * Checks how a package is read and how its components are compared with a dump of the device. The
 * first tests need no files: they decode header bytes and look up the database address. The others
 * write small dumps and packages into the work folder and run the engine's routines on them.
 * Extract() turns its arguments into a plan for ExtractIfChanged(), which answers equal, changed
 * or package short and, for a change, leaves the bytes to write in one stage file. That file is
 * reused, so a test reads it before the next changed result replaces it.
 */
#include <gtest/gtest.h>

#include "device/device_identity.h"
#include "device/dump_integrity.h"
#include "engine/compare_file_ranges.h"
#include "engine/comparison_buffers.h"
#include "engine/engine_fixture.h"
#include "engine/extract_if_changed.h"
#include "engine/package_header.h"

namespace velmora {
namespace {

using testing::Pattern;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// The text must hold four characters; its terminator is not copied.
std::array<char, 4> Field(const char* text) { return {text[0], text[1], text[2], text[3]}; }

TEST(PackageHeader, DecodesLittleEndianFieldsAtTheirOffsets) {
  // The fields start at offsets 1, 5, 9 and 13, unaligned: 00 D0 01 00 from offset 1 gives
  // 0x1D000, and 00 20 from offset 13 gives 0x2000. The 0xEE at either end belongs to no field and
  // would show in a value read one byte off.
  std::array<std::uint8_t, 16> bytes{0xEE, 0x00, 0xD0, 0x01, 0x00, 0x00, 0x00, 0x18,
                                     0x00, 0x01, 0x00, 0x20, 0x00, 0x00, 0x20, 0xEE};
  const PackageHeader h = DecodePackageHeader(bytes);
  EXPECT_EQ(h.dwFwLength, 0x1D000u);
  EXPECT_EQ(h.dwVoiceLength, 0x180000u);
  EXPECT_EQ(h.dwDbLength, 0x200001u);
  EXPECT_EQ(h.wSigLength, 0x2000u);
}

TEST(PackageDbAddress, FollowsTheModelAndForModels3And4ThePackageFirmware) {
  // Neighbouring fields pin the limits: for model 3, 0237 still gives 0x300000 and 0238 gives
  // 0x410000; for model 4 that step lies between 0242 and 0243. An address of 0 stands for none: a
  // field that is not all digits, or models 1 and 2.
  struct Case {
    int model;
    const char* field;
    std::uint32_t address;
  } cases[] = {
      {3, "0238", 0x410000},  {3, "0237", 0x300000},  {3, "0210", 0x300000}, {3, "0209", 0x190000},
      {4, "0243", 0x410000},  {4, "0242", 0x300000},  {4, "0100", 0x190000}, {3, "02A8", 0},
      {5, "0000", 0x410000},  {6, "0000", 0x510000},  {8, "0000", 0x410000}, {20, "0000", 0x410000},
      {17, "0000", 0x480000}, {22, "0000", 0x480000}, {1, "0000", 0},        {2, "0000", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PackageDbAddressFor(c.model, Field(c.field)), c.address)
        << "model " << c.model << " field " << c.field;
  }
}

class PackageFileTest : public testing::DeviceTest {
 protected:
  std::string Path(const char* name) { return (work_->path() / name).string(); }
  // The comparison of one component, as the update plans it.
  ExtractResult Extract(const std::string& dump, std::uint32_t dump_offset,
                        const std::string& package, std::uint32_t package_offset,
                        std::uint32_t length, std::uint32_t dump_end) {
    // Leaves skip and must_write at the plan's defaults; a test that needs them fills in a plan of
    // its own.
    ExtractPlan plan;
    plan.dump_path = dump;
    plan.dump_offset = dump_offset;
    plan.package_path = package;
    plan.package_offset = package_offset;
    plan.length = length;
    plan.dump_end = dump_end;
    plan.stage_path = Staged();
    return ExtractIfChanged(plan, buffers_, session_->Integrity());
  }
  std::string Staged() { return Path("staged.bin"); }

  // Shared by all comparisons of one test, so bytes left over from one call would upset the next.
  ComparisonBuffers buffers_;
};

TEST_F(PackageFileTest, FirmwareLengthByModel) {
  const auto package = Path("p.bin");
  testing::PackageParts parts;
  parts.firmware = Pattern(0x1D000, 1);
  parts.voice = Pattern(0x400, 2);
  WriteFileBytes(package, testing::BuildPackage(3, parts));
  // One package serves all rows. Its header says 0x1D000, yet models 8 and 20 get 0x3D000, so
  // their length does not come from the header.
  struct Case {
    int model;
    std::uint32_t length;
  } cases[] = {{3, 0x1D000}, {8, 0x3D000}, {20, 0x3D000}, {17, 0x1D000}};
  PackageHeader header;
  for (const auto& c : cases) {
    EXPECT_EQ(GetFwLength(c.model, package, header), c.length) << c.model;
  }
  // The length calls also fill the header they are given, hence the voice length here.
  EXPECT_EQ(header.dwVoiceLength, 0x400u);
  // For model 1 the whole file is the firmware, so its size is the length, and a missing file
  // gives 0.
  EXPECT_EQ(GetFwLength(1, package, header), ReadFileBytes(package).size());
  EXPECT_EQ(GetFwLength(1, Path("missing.bin"), header), 0u);
}

TEST_F(PackageFileTest, UnreadablePackageKeepsThePreviousHeader) {
  testing::PackageParts parts;
  parts.firmware = Pattern(0x800, 1);
  parts.database = Pattern(0x300, 1);
  WriteFileBytes(Path("p.bin"), testing::BuildPackage(3, parts));
  PackageHeader header;
  // Neither length is 0, so a header cleared by the failed second read would show.
  ReadPackageHeader(Path("p.bin"), header);
  ReadPackageHeader(Path("gone.bin"), header);
  EXPECT_EQ(header.dwFwLength, 0x800u);
  EXPECT_EQ(header.dwDbLength, 0x300u);
}

TEST_F(PackageFileTest, ExtractLeavesTheDumpAloneAndStagesAChangedComponent) {
  const auto dump = Path("dump.bin");
  const auto package = Path("pkg.bin");
  // The device holds the component and, up to the dump end, erased memory:
  // what the routine writes there (the component padded with 0xFF) is equal.
  auto device = Pattern(0x8000, 7);
  // The pattern stays from 0x7F00 on, beyond the dump end, where it must not count.
  std::fill(device.begin() + 0x5000, device.begin() + 0x7F00, 0xFF);
  // Sixteen bytes stand in for the header, so the component starts at package offset 0x10.
  auto pkg = std::vector<std::uint8_t>(0x10, 0);
  pkg.insert(pkg.end(), device.begin() + 0x3000, device.begin() + 0x5000);
  WriteFileBytes(dump, device);
  WriteFileBytes(package, pkg);

  // The range is 0x7F00 - 0x3000 = 0x4F00 bytes: 0x2000 of component, then 0x2F00 of 0xFF padding.
  EXPECT_EQ(Extract(dump, 0x3000, package, 0x10, 0x2000, 0x7F00), ExtractResult::kEqual);
  EXPECT_FALSE(std::filesystem::exists(Staged()));

  // One byte different: the stage file becomes the component, padded to the
  // end; the dump keeps the device's bytes for every later comparison.
  pkg[0x10 + 0x1FFF] ^= 1;
  WriteFileBytes(package, pkg);
  EXPECT_EQ(Extract(dump, 0x3000, package, 0x10, 0x2000, 0x7F00), ExtractResult::kChanged);
  EXPECT_EQ(ReadFileBytes(dump), device);
  const auto staged = ReadFileBytes(Staged());
  // The size must hold before the iterators below step 0x2000 bytes into the stage.
  ASSERT_EQ(staged.size(), 0x4F00u);
  EXPECT_TRUE(std::equal(pkg.begin() + 0x10, pkg.end(), staged.begin()));
  EXPECT_TRUE(std::all_of(staged.begin() + 0x2000, staged.end(), [](auto b) { return b == 0xFF; }));

  // Without a dump end the stage is exactly the component; a shorter end cuts it.
  EXPECT_EQ(Extract(dump, 0, package, 0x10, 0x2000, 0), ExtractResult::kChanged);
  EXPECT_EQ(ReadFileBytes(Staged()).size(), 0x2000u);
  // An end of 0x4000 leaves 0x1000 bytes to write; the changed byte is number 0x1FFF of the
  // component.
  EXPECT_EQ(Extract(dump, 0x3000, package, 0x10, 0x2000, 0x4000), ExtractResult::kEqual)
      << "the changed byte lies in the part that is cut off and never written";
  // Byte 0x0FFF is the last one still inside the cut range, so this change counts.
  pkg[0x10 + 0x0FFF] ^= 1;
  WriteFileBytes(package, pkg);
  EXPECT_EQ(Extract(dump, 0x3000, package, 0x10, 0x2000, 0x4000), ExtractResult::kChanged);
  EXPECT_EQ(ReadFileBytes(Staged()).size(), 0x1000u);
  EXPECT_EQ(ReadFileBytes(dump), device);
}

TEST_F(PackageFileTest, ExtractComparesWhereTheRoutineWrites) {
  // Padding the routine writes counts: a device that holds other bytes there is changed.
  const auto dump = Path("dump.bin");
  const auto package = Path("pkg.bin");
  const auto device = Pattern(0x8000, 7);
  auto pkg = std::vector<std::uint8_t>(0x10, 0);
  pkg.insert(pkg.end(), device.begin() + 0x3000, device.begin() + 0x5000);
  WriteFileBytes(dump, device);
  WriteFileBytes(package, pkg);
  // The component itself matches. The difference is from 0x5000 to 0x7F00, where the device holds
  // the pattern and the padding would put 0xFF.
  EXPECT_EQ(Extract(dump, 0x3000, package, 0x10, 0x2000, 0x7F00), ExtractResult::kChanged);

  // Skip: the staged bytes land `skip` higher and their last `skip` bytes stay unwritten.
  pkg.assign(0x10, 0);
  // With a skip of 0x3000 the component lands at 0x6000, so only its first 0x1F00 bytes fit below
  // 0x7F00. Those are copied from the device; the remaining 0x3000 are the unwritten tail.
  pkg.insert(pkg.end(), device.begin() + 0x6000, device.begin() + 0x7F00);
  pkg.resize(0x10 + 0x4F00, 0x5A);  // the tail that is never written differs
  WriteFileBytes(package, pkg);
  ExtractPlan plan;
  plan.dump_path = dump;
  plan.stage_path = Staged();
  plan.dump_offset = 0x3000;
  plan.package_path = package;
  plan.package_offset = 0x10;
  plan.length = 0x4F00;
  plan.dump_end = 0x7F00;
  plan.skip = 0x3000;
  EXPECT_EQ(ExtractIfChanged(plan, buffers_, session_->Integrity()), ExtractResult::kEqual);
  // The same plan was equal a moment ago: must_write alone turns it into a change, and the stage
  // then holds all 0x4F00 bytes, tail included.
  plan.must_write = true;
  EXPECT_EQ(ExtractIfChanged(plan, buffers_, session_->Integrity()), ExtractResult::kChanged);
  EXPECT_EQ(ReadFileBytes(Staged()).size(), 0x4F00u);
}

TEST_F(PackageFileTest, ExtractRefusesWhatThePackageCannotSupply) {
  const auto dump = Path("dump.bin");
  const auto package = Path("pkg.bin");
  const auto device = Pattern(0x4000, 3);
  WriteFileBytes(dump, device);
  WriteFileBytes(package, Pattern(0x1000, 4));
  // Offset 0x10 plus 0x1000 ends 16 bytes past the package's 0x1000.
  EXPECT_EQ(Extract(dump, 0, package, 0x10, 0x1000, 0), ExtractResult::kPackageShort);
  EXPECT_EQ(Extract(dump, 0, Path("none.bin"), 0, 0x10, 0), ExtractResult::kPackageShort);
  EXPECT_EQ(Extract(dump, 0, package, 0, 0x800001, 0), ExtractResult::kPackageShort);
  EXPECT_EQ(ReadFileBytes(dump), device);
  // A length of 0 covers nothing and is equal.
  EXPECT_EQ(Extract(dump, 0, package, 0, 0, 0), ExtractResult::kEqual);
}

TEST_F(PackageFileTest, AMissingOrShortDumpIsNeverSame) {
  // Bytes the device never gave are no proof of what it holds, erased or not.
  const auto package = Path("pkg.bin");
  // All 0xFF on purpose: a comparison that read missing dump bytes as erased memory would call
  // these equal.
  WriteFileBytes(package, std::vector<std::uint8_t>(0x400, 0xFF));
  EXPECT_EQ(Extract(Path("no-dump.bin"), 0, package, 0, 0x400, 0), ExtractResult::kChanged);
  WriteFileBytes(Path("short.bin"), std::vector<std::uint8_t>(0x200, 0xFF));
  EXPECT_EQ(Extract(Path("short.bin"), 0, package, 0, 0x400, 0), ExtractResult::kChanged);
  // The counterpart: the same 0xFF bytes, this time really present in the dump, are equal.
  WriteFileBytes(Path("whole.bin"), std::vector<std::uint8_t>(0x400, 0xFF));
  EXPECT_EQ(Extract(Path("whole.bin"), 0, package, 0, 0x400, 0), ExtractResult::kEqual);
}

TEST_F(PackageFileTest, UntrustedDumpRangeIsNeverSame) {
  const auto dump = Path("dump.bin");
  const auto package = Path("pkg.bin");
  const auto bytes = Pattern(0x2000, 5);
  WriteFileBytes(dump, bytes);
  WriteFileBytes(package, bytes);
  // Dump and package are identical, so only the mark can make a difference. It covers 0x1800 to
  // 0x1C00: the first range ends at 0x1000 and misses it, the second contains it.
  session_->Integrity().MarkRangeUntrusted(dump, 0x1800, 0x400);
  EXPECT_EQ(Extract(dump, 0, package, 0, 0x1000, 0), ExtractResult::kEqual);
  EXPECT_EQ(Extract(dump, 0x1000, package, 0x1000, 0x1000, 0), ExtractResult::kChanged);
}

TEST_F(PackageFileTest, CompareFileRanges) {
  const auto a = Path("a.bin");
  const auto b = Path("b.bin");
  auto bytes = Pattern(0x3000, 11);
  WriteFileBytes(a, bytes);
  // Holds what a has from 0x1000 on, so the two match only with that offset on a's side.
  WriteFileBytes(b, std::vector<std::uint8_t>(bytes.begin() + 0x1000, bytes.end()));
  EXPECT_TRUE(CompareFileRanges(buffers_, a, 0x1000, b, 0, 0x2000, true));
  EXPECT_FALSE(CompareFileRanges(buffers_, a, 0, b, 0, 0x2000, true));
  // The ranges that just differed pass with the last argument false, so a true result then says
  // nothing about the bytes.
  EXPECT_TRUE(CompareFileRanges(buffers_, a, 0, b, 0, 0x2000, false));
  // Beyond a file's end a side reads 0xFF; a missing file is all 0xFF.
  bytes[0x2FFF] = 0x00;
  WriteFileBytes(a, bytes);
  // One byte short: that side reads 0xFF for it while a holds 0x00. A length of 0x1FFF leaves the
  // byte out, and the ranges match again.
  WriteFileBytes(b, std::vector<std::uint8_t>(bytes.begin() + 0x1000, bytes.end() - 1));
  EXPECT_FALSE(CompareFileRanges(buffers_, a, 0x1000, b, 0, 0x2000, true));
  EXPECT_TRUE(CompareFileRanges(buffers_, a, 0x1000, b, 0, 0x1FFF, true));
  WriteFileBytes(b, std::vector<std::uint8_t>(0x10, 0xFF));
  // Unlike ExtractIfChanged(), this comparison can call a missing file equal, so it proves nothing
  // about what a device holds.
  EXPECT_TRUE(CompareFileRanges(buffers_, Path("none"), 0, b, 0, 0x400, true));
  EXPECT_EQ(ReadFileBytes(a), bytes);
}

}  // namespace
}  // namespace velmora
