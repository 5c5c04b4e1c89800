/*
 * Checks that dumping a device's memory to a file gives the right bytes, and that blocks which
 * could not be read are filled with 0xFF and recorded as untrusted. Device() puts a virtual device
 * with random memory behind a FaultyTarget on drive 2 and points session_ at it. The tests tell
 * the FaultyTarget what should fail, run a dump through the session, then compare the file with
 * the device's memory and ask session_->Integrity() which ranges are untrusted. Faults must be set
 * after Device(), because each call makes a new FaultyTarget.
 */
#include "versions/flash_dump.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "device/protocol.h"
#include "device/device_identity.h"
#include "device/dump_integrity.h"
#include "device/model_catalogue.h"
#include "res/texts.h"
#include "support/recording_observer.h"
#include "support/test_support.h"
#include "versions/device_content.h"
#include "versions/faulty_target.h"

namespace velmora {
namespace {

using testing::FaultyTarget;
using testing::ReadFileBytes;

class FlashDumpTest : public testing::DeviceTest {
 protected:
  // A device of the model on drive 2, its memories random, identified.
  std::shared_ptr<sim::VirtualDevice> Device(int model) {
    // The same model always gets the same bytes, while firmware and data use different seeds, so a
    // dump that reads the wrong area does not pass.
    sim::VirtualDeviceConfig config;
    config.model = model;
    device_ = std::make_shared<sim::VirtualDevice>(config);
    testing::FillRandom(device_->Firmware(), 1000 + model);
    testing::FillRandom(device_->Data(), 2000 + model);
    faulty_ = std::make_shared<FaultyTarget>(device_);
    backend_->Attach(2, faulty_);
    // Replaces the drive 0 session that SetUp made. The model is written into its identity by
    // hand, so no identification commands reach the device log or the command count.
    session_ = MakeSession(2);
    session_->identity.nModel = static_cast<std::int8_t>(model);
    return device_;
  }

  // The range must lie inside the memory; nothing here checks it.
  std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& memory, std::uint32_t start,
                                  std::uint32_t length) {
    return {memory.begin() + start, memory.begin() + start + length};
  }

  std::shared_ptr<sim::VirtualDevice> device_;
  std::shared_ptr<FaultyTarget> faulty_;
};

TEST_F(FlashDumpTest, AreaSizesAndFilesPerModelGroup) {
  struct Case {
    int model;
    std::uint32_t fw;
    std::uint32_t data;
  };
  for (const Case c : {Case{1, 0x10000, 0}, Case{2, 0x10000, 0x200000}, Case{4, 0x20000, 0x500000},
                       Case{8, 0x40000, 0x800000}, Case{17, 0x60000, 0x800000}, Case{7, 0, 0}}) {
    SCOPED_TRACE(c.model);
    auto device = Device(c.model);
    EXPECT_EQ(GetFirmwareAreaSize(*session_), c.fw);
    EXPECT_EQ(GetDataAreaSize(*session_), c.data);
    // With both areas of size 0, as for model 7, there is nothing to dump.
    if (c.fw == 0) continue;

    const std::string fw_path = DumpFirmwareArea(*session_, kFwDumpName);
    EXPECT_EQ(fw_path, session_->PathOf(kFwDumpName));
    EXPECT_EQ(ReadFileBytes(fw_path), device->Firmware());
    // Taken before the data dump, so it holds the firmware reads alone: 0x10000 bytes make 64
    // commands, the last one at FIRMWARE_BASE + 0xFC00.
    const auto log = device->Log();
    ASSERT_EQ(log.size(), c.fw / 1024);
    EXPECT_EQ(log.front().cdb, BuildReadCdb(AREA_FIRMWARE, FIRMWARE_BASE));
    EXPECT_EQ(log.back().cdb, BuildReadCdb(AREA_FIRMWARE, FIRMWARE_BASE + c.fw - 1024));

    const std::string data_path = DumpDataArea(*session_, kDataDumpName, NoObserver()).path;
    if (c.data == 0) {
      // Model 1 has no data memory: the one block at 0 is all there is to ask for.
      EXPECT_EQ(ReadFileBytes(data_path).size(), 1024u);
    } else {
      EXPECT_EQ(ReadFileBytes(data_path), device->Data());
    }
    EXPECT_TRUE(session_->Integrity().UntrustedRanges(fw_path).empty());
    // Frees drive 2 for the device of the next case.
    backend_->Detach(2);
  }
}

TEST_F(FlashDumpTest, DataRangeRoundsUpToWholeBlocks) {
  auto device = Device(8);
  struct Case {
    std::int32_t length;
    std::uint32_t bytes;
  };
  // A length of 0 still reads one block, and 1025 needs a second block for its last byte, which
  // gives 2048.
  for (const Case c : {Case{0, 1024}, Case{1024, 1024}, Case{1025, 2048}, Case{0x2000, 0x2000}}) {
    SCOPED_TRACE(c.length);
    const std::string path = DumpDataRange(*session_, kVerifyDbName, 0x410000, c.length);
    EXPECT_EQ(ReadFileBytes(path), Slice(device->Data(), 0x410000, c.bytes));
  }
}

TEST_F(FlashDumpTest, ReplacesAnExistingLongerFile) {
  auto device = Device(2);
  const std::filesystem::path path = session_->PathOf(kVerifyImageName);
  // If the old file were not cut, 7952 of its 0x11 bytes would remain after the 2048 new ones.
  testing::WriteFileBytes(path, std::vector<std::uint8_t>(10000, 0x11));
  DumpDataRange(*session_, kVerifyImageName, 0, 2048);
  EXPECT_EQ(ReadFileBytes(path), Slice(device->Data(), 0, 2048));
}

TEST_F(FlashDumpTest, DataDumpReportsOneProgressEventPerBlock) {
  auto device = Device(2);
  testing::RecordingObserver observer;
  const DumpOutcome outcome = DumpDataArea(*session_, kDataDumpName, observer);
  EXPECT_FALSE(outcome.device_lost);
  EXPECT_EQ(ReadFileBytes(outcome.path), device->Data());
  const auto events = observer.Events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().kind, testing::RecordedEvent::kStage);
  EXPECT_EQ(events.front().component, Component::kDataMemory);
  EXPECT_EQ(events.front().stage, Stage::kReading);
  // 0x200000 bytes are 2048 blocks. As the loop below wants each event 1024 further than the one
  // before, the last must stand at the total.
  EXPECT_EQ(observer.ProgressCount(), 0x200000 / 1024);
  std::uint64_t last = 0;
  for (const auto& e : events) {
    if (e.kind != testing::RecordedEvent::kProgress) continue;
    EXPECT_EQ(e.done, last + 1024);
    EXPECT_EQ(e.total, 0x200000u);
    last = e.done;
  }
  EXPECT_EQ(events.back().kind, testing::RecordedEvent::kEnded);
  EXPECT_EQ(events.back().end.outcome, STEP_SAME);
  EXPECT_EQ(events.back().text, "");
}

TEST_F(FlashDumpTest, ReadThatRecoversWithinItsRetriesLeavesATrustedDump) {
  auto device = Device(3);
  // Two failures use up the first two attempts, and the third one succeeds.
  faulty_->FailReads(AREA_FIRMWARE, FIRMWARE_BASE + 0x5000, 2);
  const std::string path = DumpFirmwareArea(*session_, kFwDumpName);
  EXPECT_EQ(faulty_->ReadAttempts(AREA_FIRMWARE, FIRMWARE_BASE + 0x5000), 3);
  EXPECT_EQ(ReadFileBytes(path), device->Firmware());
  EXPECT_TRUE(session_->Integrity().UntrustedRanges(path).empty());
}

TEST_F(FlashDumpTest, BlockThatNeverReadsIsFilledAndRecorded) {
  auto device = Device(3);
  // The first two blocks are neighbours and the third is the last of the 0x500000 bytes, so both
  // the joining of ranges and the end of the area are covered.
  faulty_->FailReads(AREA_DATA, 0x1400, -1);
  faulty_->FailReads(AREA_DATA, 0x1800, -1);
  faulty_->FailReads(AREA_DATA, 0x4FFC00, -1);
  const std::string path = DumpDataArea(*session_, kDataDumpName, NoObserver()).path;
  EXPECT_EQ(faulty_->ReadAttempts(AREA_DATA, 0x1400), 3);

  auto expected = device->Data();
  std::fill_n(expected.begin() + 0x1400, 0x800, 0xFF);
  std::fill_n(expected.begin() + 0x4FFC00, 0x400, 0xFF);
  EXPECT_EQ(ReadFileBytes(path), expected);
  // The ends are exclusive: the blocks at 0x1400 and 0x1800 become one range that stops at 0x1C00.
  EXPECT_EQ(session_->Integrity().UntrustedRanges(path),
            (std::vector<ByteRange>{{0x1400, 0x1C00}, {0x4FFC00, 0x500000}}));
  // 0x1401 bytes from 0 take in just the first byte of the bad range, which is enough to lose
  // trust. The range checked next starts exactly where the bad one ends.
  EXPECT_FALSE(session_->Integrity().IsRangeTrusted(path, 0, 0x1401));
  EXPECT_TRUE(session_->Integrity().IsRangeTrusted(path, 0x1C00, 0x1000));
}

TEST_F(FlashDumpTest, DeviceThatStopsAnsweringEndsTheDumpEarly) {
  auto device = Device(8);
  // Commands 1 to 100 are answered and every later one fails, so with one command per block the
  // good part is 100 x 1024 = 102400 bytes.
  faulty_->UnplugAfter(100);
  testing::RecordingObserver observer;
  const DumpOutcome outcome = DumpDataArea(*session_, kDataDumpName, observer);
  const std::string& path = outcome.path;
  EXPECT_TRUE(outcome.device_lost);

  // A hundred good blocks, then a handful of failing ones, not 8192 x 3 commands.
  EXPECT_LT(faulty_->Commands(), 100 + 3 * 10);
  const auto bytes = ReadFileBytes(path);
  // The file has its full size although reading stopped early; the part not read is filled. The
  // size must be right before the iterators below go 100 blocks in.
  ASSERT_EQ(bytes.size(), 0x800000u);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 100 * 1024, device->Data().begin()));
  EXPECT_TRUE(
      std::all_of(bytes.begin() + 100 * 1024, bytes.end(), [](auto b) { return b == 0xFF; }));
  EXPECT_EQ(session_->Integrity().UntrustedRanges(path),
            (std::vector<ByteRange>{{100 * 1024, 0x800000}}));
  // A lost device still gives exactly one end event, here with a failure and its text.
  ASSERT_EQ(observer.Ends().size(), 1u);
  EXPECT_EQ(observer.Ends()[0].end.outcome, STEP_FAILED);
  EXPECT_EQ(observer.Ends()[0].text, txt::kConnectionError);
}

TEST_F(FlashDumpTest, NewDumpForgetsTheFailuresOfTheLastOne) {
  Device(2);
  // Three failures use up all the attempts of the first dump's only block. The count is then 0, so
  // the second dump reads it and must clear the old record.
  faulty_->FailReads(AREA_DATA, 0, 3);
  const std::string path = DumpDataRange(*session_, kVerifyImageName, 0, 1024);
  EXPECT_FALSE(session_->Integrity().IsRangeTrusted(path, 0, 4));
  DumpDataRange(*session_, kVerifyImageName, 0, 1024);
  EXPECT_TRUE(session_->Integrity().UntrustedRanges(path).empty());
}

TEST_F(FlashDumpTest, FileThatCannotBeCreatedIsWhollyUntrusted) {
  Device(1);
  // A folder in the file's place: the file cannot be created.
  std::filesystem::create_directory(session_->PathOf(kFwDumpName));
  const std::string path = DumpFirmwareArea(*session_, kFwDumpName);
  EXPECT_EQ(path, session_->PathOf(kFwDumpName));
  // The range covers the whole 0x10000 bytes of model 1's firmware, although there is no file to
  // hold them.
  EXPECT_EQ(session_->Integrity().UntrustedRanges(path), (std::vector<ByteRange>{{0, 0x10000}}));
  // No read reached the device: the dump gives up before it asks for a block.
  EXPECT_EQ(device_->CountOf(kOpReadBlock), 0);
}

}  // namespace
}  // namespace velmora
