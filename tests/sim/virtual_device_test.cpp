/*
 * Drives simulated devices described by --simulate text and compares their answers, logged senses
 * and image files with what the text asks for. A test parses a value, attaches the device to a
 * backend drive, and talks to it through raw command blocks or an opened CScsiDevice, while the
 * device pointer it keeps shows the log and counters for those same commands. Fault keys count
 * commands inside the device, so the number and order of calls in those tests are part of what
 * they check. The last tests parse arrival and leaving times and wait on the real clock.
 */
#include "device/protocol.h"
#include "sim/virtual_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "device/device_identity.h"
#include "device/identify_answer.h"
#include "device/model_catalogue.h"
#include "device/scsi_device.h"
#include "packaging/content_generator.h"
#include "sim/simulate_spec.h"
#include "support/test_support.h"

namespace velmora {
namespace {

using sim::VirtualDevice;
using testing::ReadFileBytes;

// Tests loop over several specs without detaching, so they rely on a new attachment to a drive
// taking the place of the one before it.
class VirtualDeviceTest : public testing::DeviceTest {
 protected:
  // Attaches the device a --simulate value describes, on its drive.
  std::shared_ptr<VirtualDevice> AttachSpec(const std::string& text) {
    auto spec = sim::ParseSimulateSpec(text);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns one. A spec that does not parse is recorded as a failure
    // and gives null.
    EXPECT_TRUE(spec) << spec.error();
    if (!spec) return nullptr;
    auto device = std::make_shared<VirtualDevice>(spec->device);
    // A problem with the image folder is kept in the device as text rather than stopping its
    // construction, so it has to be asked for here.
    EXPECT_EQ(device->ImageError(), "");
    backend_->Attach(spec->drive, device);
    return device;
  }

  // Sends one raw command block to drive 0.
  bool Send(const Cdb& cdb, std::vector<std::uint8_t>& buffer, DataDirection direction) {
    // The handle lasts for one command, so calls do not depend on each other. The buffer is filled
    // by the device for kIn and is the data sent for kOut.
    const auto handle = backend_->Open(0);
    const bool ok = backend_->Execute(handle, cdb, buffer, direction, 5, nullptr);
    backend_->Close(handle);
    return ok;
  }

  // Each byte is the seed plus 13 times its index, modulo 256: seed 1 gives 1, 14, 27 and so on.
  // Blocks from different seeds differ at every index, so a mixed-up block cannot pass a
  // comparison.
  std::vector<std::uint8_t> Block(std::uint8_t seed) {
    std::vector<std::uint8_t> block(kBlockSize);
    for (int i = 0; i < kBlockSize; ++i) block[i] = static_cast<std::uint8_t>(seed + i * 13);
    return block;
  }
};

TEST_F(VirtualDeviceTest, IdentifyAnswerCarriesSignatureModelByteAndVersions) {
  // 0 and 24 are refused as model numbers by the parser, yet model-byte may set them: the answer
  // must carry the byte unchanged, whatever model the spec names.
  for (int model_byte : {8, 0, 24, 0x80, 0xFF}) {
    auto device = AttachSpec("8,fw=0312,db=10230721,model-byte=" + std::to_string(model_byte));
    // The fill of 0xEE makes sure that the expected bytes come from the device and were not there
    // before.
    std::vector<std::uint8_t> answer(kBlockSize, 0xEE);
    ASSERT_TRUE(Send(BuildIdentifyCdb(), answer, DataDirection::kIn));
    EXPECT_EQ(std::string(answer.begin() + 8, answer.begin() + 23), "Firmware Update");
    EXPECT_EQ(answer[24], model_byte);
    // Each digit of fw takes one byte: 0312 becomes 0, 3, 1, 2, not the two bytes 03 and 12. The
    // database version after it is kept as eight characters.
    EXPECT_EQ(std::vector<std::uint8_t>(answer.begin() + 26, answer.begin() + 30),
              (std::vector<std::uint8_t>{0, 3, 1, 2}));
    EXPECT_EQ(std::string(answer.begin() + 30, answer.begin() + 38), "10230721");
  }
  AttachSpec("5,no-signature");
  std::vector<std::uint8_t> answer(kBlockSize);
  ASSERT_TRUE(Send(BuildIdentifyCdb(), answer, DataDirection::kIn));
  EXPECT_FALSE(IdentifyAnswerHasSignature(answer));
  // Without a signature the model is still reported, and with no model-byte key the byte is the
  // model number itself.
  EXPECT_EQ(answer[24], 5);
}

TEST_F(VirtualDeviceTest, RejectsCommandsOutsideMemoryOrMalformedWithSense) {
  auto device = AttachSpec("3");  // 128 KiB firmware, 5 MiB data
  std::vector<std::uint8_t> buffer(kBlockSize);
  auto malformed = BuildReadCdb(AREA_DATA, 0);
  // Each altered block starts as a valid read of data address 0, so the one changed byte is the
  // sole cause of the refusal.
  malformed[8] = 2;  // two blocks: the device moves one at a time
  auto unknown = BuildReadCdb(AREA_DATA, 0);
  unknown[0] = 0x28;
  struct Case {
    Cdb cdb;
    DataDirection direction;
    sim::Sense sense;
  };
  // Address cases sit right at the edges: 5 MiB of data ends at 0x500000, 128 KiB of firmware from
  // 0x08000000 ends at 0x08020000, and 0x07FFFC00 is one block below its start. An unknown area,
  // or a write command sent with the direction of a read, counts as an invalid field rather than a
  // bad address.
  const std::vector<Case> cases{
      {BuildReadCdb(AREA_DATA, 0x500000), DataDirection::kIn, sim::kSenseAddressOutOfRange},
      {BuildReadCdb(AREA_FIRMWARE, 0x08020000), DataDirection::kIn, sim::kSenseAddressOutOfRange},
      {BuildReadCdb(AREA_FIRMWARE, 0x07FFFC00), DataDirection::kIn, sim::kSenseAddressOutOfRange},
      {BuildWriteCdb(AREA_SETTINGS, 0x08080800), DataDirection::kOut, sim::kSenseAddressOutOfRange},
      {BuildReadCdb(3, 0), DataDirection::kIn, sim::kSenseInvalidField},
      {malformed, DataDirection::kIn, sim::kSenseInvalidField},
      {BuildWriteCdb(AREA_DATA, 0), DataDirection::kIn, sim::kSenseInvalidField},
      {unknown, DataDirection::kIn, sim::kSenseInvalidOpcode},
  };
  for (const auto& c : cases) {
    // Clearing first lets the size of 1 prove that a refused command is logged too, and makes
    // entry 0 the one just sent.
    device->ClearLog();
    EXPECT_FALSE(Send(c.cdb, buffer, c.direction));
    ASSERT_EQ(device->Log().size(), 1u);
    EXPECT_EQ(device->Log()[0].sense, c.sense);
  }
  // The last block of each memory is inside it.
  EXPECT_TRUE(Send(BuildReadCdb(AREA_DATA, 0x4FFC00), buffer, DataDirection::kIn));
  // 0x0801FC00 plus a block of 0x400 is 0x08020000, the address refused above.
  EXPECT_TRUE(Send(BuildReadCdb(AREA_FIRMWARE, 0x0801FC00), buffer, DataDirection::kIn));
  EXPECT_TRUE(Send(BuildReadCdb(AREA_SETTINGS, 0x08080400), buffer, DataDirection::kIn));
}

TEST_F(VirtualDeviceTest, ImageFolderWritesThroughAndSurvivesARestart) {
  const auto dir = work_->path() / "dev8";
  auto device = AttachSpec("8,fw=0301,seed=4,image=" + dir.string());
  ASSERT_TRUE(device->HasImage());
  ASSERT_TRUE(device->ImageCreated());
  EXPECT_EQ(ReadFileBytes(dir / "firmware.bin").size(), 0x40000u);
  EXPECT_EQ(ReadFileBytes(dir / "data.bin"), device->Data());
  const auto fw_block = Block(1), data_block = Block(2), menu_block = Block(3);
  CScsiDevice dev(backend_, 0);
  ASSERT_EQ(dev.Open(), 1);
  ASSERT_EQ(dev.WriteBlock(fw_block, AREA_FIRMWARE, 0x08003400), 1);
  ASSERT_EQ(dev.WriteBlock(data_block, AREA_DATA, 0x7FFC00), 1);
  ASSERT_EQ(dev.WriteBlock(menu_block, AREA_SETTINGS, 0x08080400), 1);
  // In the files before anything is closed: a killed run keeps these blocks.
  const auto fw_file = ReadFileBytes(dir / "firmware.bin");
  const auto data_file = ReadFileBytes(dir / "data.bin");
  // The file offset is the address less the firmware base: 0x08003400 - 0x08000000 = 0x3400. Data
  // addresses start at 0 and serve as offsets directly.
  EXPECT_TRUE(std::equal(fw_block.begin(), fw_block.end(), fw_file.begin() + 0x3400));
  EXPECT_TRUE(std::equal(data_block.begin(), data_block.end(), data_file.begin() + 0x7FFC00));
  // The settings file is exactly one block long, so the block written at 0x08080400 is the whole
  // file.
  EXPECT_EQ(ReadFileBytes(dir / "settings.bin"), menu_block);
  dev.Close();
  backend_->Detach(0);
  // The backend's attachment and the test's own pointer are both dropped before the folder is
  // opened again, so the blocks read below must come from the files and not from the first
  // device's memory.
  device.reset();

  // Version and seed are left out on purpose: the folder has to supply them, giving 0301 and 4 as
  // at its creation.
  auto again = AttachSpec("8,image=" + dir.string());
  ASSERT_FALSE(again->ImageCreated());
  EXPECT_EQ(again->Config().fw_version, (std::array<std::uint8_t, 4>{0, 3, 0, 1}));
  EXPECT_EQ(again->Config().seed, 4u);
  std::vector<std::uint8_t> in(kBlockSize);
  ASSERT_EQ(dev.Open(0), 1);
  ASSERT_EQ(dev.ReadBlock(in, AREA_DATA, 0x7FFC00), 1);
  EXPECT_EQ(in, data_block);
  ASSERT_EQ(dev.ReadBlock(in, AREA_FIRMWARE, 0x08003400), 1);
  EXPECT_EQ(in, fw_block);
  dev.Close();
}

TEST_F(VirtualDeviceTest, ImageFolderThatDoesNotFitIsRefusedAndLeftAlone) {
  const auto dir = work_->path() / "dev";
  auto spec = sim::ParseSimulateSpec("5,fw=0110,image=" + dir.string());
  ASSERT_TRUE(spec);
  auto attached = sim::AttachSimulatedDevices({*spec});
  ASSERT_TRUE(attached) << attached.error();
  // Another model, or another version than the folder holds: refused.
  for (const std::string text : {"8,image=", "5,fw=0111,image="}) {
    auto other = sim::ParseSimulateSpec(text + dir.string());
    ASSERT_TRUE(other);
    const std::string why = testing::FailureText(sim::AttachSimulatedDevices({*other}));
    // The reason must name the folder, so the user can tell which image does not fit the command
    // line.
    EXPECT_NE(why.find(dir.string()), std::string::npos) << why;
  }
  // The same command line again is fine; a truncated memory file is not.
  attached = sim::AttachSimulatedDevices({*spec});
  ASSERT_TRUE(attached) << attached.error();
  std::filesystem::resize_file(dir / "data.bin", 0x1000);
  EXPECT_FALSE(sim::AttachSimulatedDevices({*spec}));
  // The size is still 0x1000: a refused file is neither padded nor generated anew.
  EXPECT_EQ(std::filesystem::file_size(dir / "data.bin"), 0x1000u);
  // A folder of something else is never filled.
  const auto foreign = work_->path() / "foreign";
  std::filesystem::create_directories(foreign);
  testing::WriteFileBytes(foreign / "notes.txt", {1, 2, 3});
  auto into_foreign = sim::ParseSimulateSpec("5,image=" + foreign.string());
  EXPECT_FALSE(sim::AttachSimulatedDevices({*into_foreign}));
  EXPECT_FALSE(std::filesystem::exists(foreign / "data.bin"));
  // Two devices on one drive.
  auto a = sim::ParseSimulateSpec("5,drive=2");
  // The spec names no image folder, so the shared drive is what the refusal is about.
  EXPECT_FALSE(sim::AttachSimulatedDevices({*a, *a}));
}

TEST_F(VirtualDeviceTest, FailReadFailsNTimesThenReads) {
  // The parts are area, address and an optional count. Address 0x2010 lies inside the block at
  // 0x2000, and that whole block fails twice; the firmware entry has no count and fails every
  // time.
  auto device = AttachSpec("8,fail-read=1:0x2010:2,fail-read=0:0x08003000");
  CScsiDevice dev(backend_);
  ASSERT_EQ(dev.Open(0), 1);
  std::vector<std::uint8_t> in(kBlockSize);
  EXPECT_EQ(dev.ReadBlock(in, AREA_DATA, 0x2000), 0);
  EXPECT_EQ(dev.ReadBlock(in, AREA_DATA, 0x2000), 0);
  EXPECT_EQ(dev.ReadBlock(in, AREA_DATA, 0x2000), 1);
  // The next block, 0x2400, was never affected.
  EXPECT_EQ(dev.ReadBlock(in, AREA_DATA, 0x2400), 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(dev.ReadBlock(in, AREA_FIRMWARE, 0x08003000), 0);
  EXPECT_EQ(device->Log().back().sense, sim::kSenseReadError);
  // Reads that failed are counted as well as those that succeeded.
  EXPECT_EQ(device->CountOf(kOpReadBlock, AREA_FIRMWARE, 0x08003000), 5);
  dev.Close();
}

TEST_F(VirtualDeviceTest, BadWriteReadsBackDifferentNTimesThenEqual) {
  // Address 0x4005 picks both the block, 0x4000, and the byte within it that is spoiled, 5.
  auto device = AttachSpec("8,bad-write=1:0x4005:2");
  CScsiDevice dev(backend_);
  ASSERT_EQ(dev.Open(0), 1);
  const auto out = Block(9);
  std::vector<std::uint8_t> in(kBlockSize);
  int writes = 0;
  do {
    // A spoiled write still reports success, so reading back is the one way to notice it. Two
    // writes are spoiled and the third holds, which ends the loop at 3; the limit of 10 keeps a
    // device that never recovers from hanging the test.
    ASSERT_EQ(dev.WriteBlock(out, AREA_DATA, 0x4000), 1);
    ++writes;
    ASSERT_EQ(dev.ReadBlock(in, AREA_DATA, 0x4000), 1);
    if (in != out) {
      EXPECT_NE(in[5], out[5]);  // the byte the address names
      EXPECT_TRUE(std::equal(in.begin() + 6, in.end(), out.begin() + 6));
    }
  } while (in != out && writes < 10);
  EXPECT_EQ(writes, 3);
  EXPECT_EQ(device->CountOf(kOpWriteBlock, AREA_DATA, 0x4000), 3);
  dev.Close();
}

TEST_F(VirtualDeviceTest, RefuseFirstBlockSpoilsTheFirstFirmwareBlockForGood) {
  // The first firmware block depends on the model: 0x08006000 for model 20, 0x08003000 for 8 and
  // 1.
  for (const auto& [model, first] : std::vector<std::pair<int, std::uint32_t>>{
           {8, 0x08003000}, {20, 0x08006000}, {1, 0x08003000}}) {
    AttachSpec(std::to_string(model) + ",refuse-first-block");
    CScsiDevice dev(backend_);
    ASSERT_EQ(dev.Open(0), 1);
    const auto out = Block(4);
    std::vector<std::uint8_t> in(kBlockSize);
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(dev.WriteBlock(out, AREA_FIRMWARE, first), 1);
      ASSERT_EQ(dev.ReadBlock(in, AREA_FIRMWARE, first), 1);
      EXPECT_NE(in, out) << model;
    }
    // The block right after it is stored correctly, so the fault covers a single block and not the
    // firmware area.
    ASSERT_EQ(dev.WriteBlock(out, AREA_FIRMWARE, first + kBlockSize), 1);
    ASSERT_EQ(dev.ReadBlock(in, AREA_FIRMWARE, first + kBlockSize), 1);
    EXPECT_EQ(in, out);
    dev.Close();
  }
}

TEST_F(VirtualDeviceTest, UnpluggedAfterKCommandsNothingAnswers) {
  auto device = AttachSpec("8,unplug-after=3");
  CScsiDevice dev(backend_);
  ASSERT_EQ(dev.Open(0), 1);
  std::vector<std::uint8_t> in(kBlockSize);
  // Reads and identify commands use up the same count of three; opening the drive uses none of it.
  EXPECT_EQ(dev.ReadBlock(in, AREA_DATA, 0), 1);
  EXPECT_EQ(dev.ReadBlock(in, AREA_DATA, 0x400), 1);
  EXPECT_EQ(dev.Inquiry(in), 1);
  EXPECT_EQ(dev.Inquiry(in), 0);
  EXPECT_EQ(dev.WriteBlock(in, AREA_DATA, 0), 0);
  EXPECT_EQ(dev.ReadBlock(in, AREA_DATA, 0), 0);
  EXPECT_EQ(device->FailedCount(), 3);
  EXPECT_EQ(device->Log().back().sense, sim::kSenseNone);  // gone, so no sense either
  // From a test, counted from the call.
  device->UnplugAfter(1);
  // The call also brings an unplugged device back: one more command is answered, then it is gone
  // again.
  EXPECT_EQ(dev.ReadBlock(in, AREA_DATA, 0), 1);
  EXPECT_EQ(dev.ReadBlock(in, AREA_DATA, 0), 0);
  dev.Close();
}

TEST_F(VirtualDeviceTest, LatencyDelaysEveryCommand) {
  AttachSpec("8,latency-us=20000");
  CScsiDevice dev(backend_);
  ASSERT_EQ(dev.Open(0), 1);
  std::vector<std::uint8_t> in(kBlockSize);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(dev.ReadBlock(in, AREA_DATA, 0), 1);
  // Five reads of 20 ms each take at least 100 ms. There is no upper limit, since a busy machine
  // may take any time longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  dev.Close();
}

TEST(SimulateSpec, MalformedValuesAreRefusedWithTheReason) {
  for (const std::string text :
       {"0", "24", "x", "8,drive=26", "8,model-byte=256", "8,fw=030", "8,voice=03a0", "8,db=2201",
        "8,sig=12345", "8,seed=-1", "8,image=", "8,latency-us=x", "8,fail-read=3:0",
        "8,fail-read=1", "8,bad-write=1:0x10:0", "8,unplug-after=-2", "8,refuse-first-block=1",
        "8,bogus"}) {
    const std::string why = testing::FailureText(sim::ParseSimulateSpec(text));
    // The reason has to quote the whole value as it was given, not just the faulty key.
    EXPECT_NE(why.find(text), std::string::npos) << text << ": " << why;
  }
  auto spec = sim::ParseSimulateSpec(
      "17,drive=3,model-byte=0x80,fw=0120,voice=0003,db=230721,sig=0002,seed=9,"
      "fail-read=1:4096,bad-write=2:0x08080400:3,refuse-first-block,unplug-after=7,no-signature");
  ASSERT_TRUE(spec) << spec.error();
  const auto& d = spec->device;
  EXPECT_EQ(spec->drive, 3);
  EXPECT_EQ(d.model_byte, 0x80);
  // A database version of six digits gets "10" put in front: 230721 becomes 10230721.
  EXPECT_EQ(d.db_version, (std::array<char, 8>{'1', '0', '2', '3', '0', '7', '2', '1'}));
  EXPECT_EQ(d.voice_version, (std::array<std::uint8_t, 4>{0, 0, 0, 3}));
  ASSERT_EQ(d.fail_reads.size(), 1u);
  // Addresses may be decimal or hexadecimal, as 4096 here and 0x08080400 in bad-write show.
  EXPECT_EQ(d.fail_reads[0].address, 4096u);
  // No count was given, which is stored as -1 and means that the read fails every time.
  EXPECT_EQ(d.fail_reads[0].times, -1);
  ASSERT_EQ(d.bad_writes.size(), 1u);
  EXPECT_EQ(d.bad_writes[0].area, 2);
  EXPECT_EQ(d.bad_writes[0].times, 3);
  EXPECT_TRUE(d.refuse_first_block);
  EXPECT_EQ(d.unplug_after, 7);
  EXPECT_FALSE(d.signature);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(SimulatePresence, ArriveAndLeaveKeys) {
  using std::chrono::milliseconds;
  struct Case {
    std::string text;
    bool ok;
    milliseconds arrive;
    milliseconds leave;
  };
  // Times are seconds with an optional fraction, stored as milliseconds from the start. Without a
  // leave key the device stays, which is written as milliseconds::max(). A leave of 0 is refused,
  // while an arrival of 0 is the default.
  const Case cases[] = {
      {"8", true, milliseconds(0), milliseconds::max()},
      {"8,arrive=2", true, milliseconds(2000), milliseconds::max()},
      {"8,leave=1.5", true, milliseconds(0), milliseconds(1500)},
      // Leaving counts from the arrival when both are given, in either order.
      {"8,arrive=1,leave=0.25", true, milliseconds(1000), milliseconds(1250)},
      {"8,leave=3,arrive=0.5", true, milliseconds(500), milliseconds(3500)},
      {"8,arrive=-1", false, {}, {}},
      {"8,arrive=1.2345", false, {}, {}},
      {"8,arrive=0x10", false, {}, {}},
      {"8,arrive=", false, {}, {}},
      {"8,leave=0", false, {}, {}},
      {"8,arrive=86401", false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto spec = sim::ParseSimulateSpec(c.text);
    ASSERT_EQ(spec.has_value(), c.ok) << testing::FailureText(spec);
    if (!c.ok) {
      // Five characters from index 2 are "arriv" or "leave", so the error must name the key at
      // fault.
      EXPECT_NE(spec.error().find(c.text.substr(2, 5)), std::string::npos) << spec.error();
      continue;
    }
    EXPECT_EQ(spec->presence.arrive, c.arrive);
    EXPECT_EQ(spec->presence.leave, c.leave);
  }
}

// The drive does not open before the arrival; after the leaving a handle
// opened earlier gets no answer any more, and the drive does not open.
TEST(SimulatePresence, TheDriveComesAndGoesOnTime) {
  // Leaving counts from the arrival, so the device is there from 1 s to 2 s on the backend's
  // clock.
  const auto spec = sim::ParseSimulateSpec("1,drive=2,arrive=1,leave=1");
  ASSERT_TRUE(spec) << spec.error();
  const auto made = sim::AttachSimulatedDevices({*spec});
  // The backend's clock started before this point: arrival at most 1 s from now.
  const auto attached = std::chrono::steady_clock::now();
  ASSERT_TRUE(made) << made.error();
  const auto backend = *made;
  CScsiDevice device(backend);
  DeviceIdentity identity;
  EXPECT_EQ(device.Open(2), 0);
  EXPECT_EQ(device.Identify(2, identity), 0);
  // The backend's clock is not behind this time point, so 1100 ms is past the arrival by at least
  // 100 ms, and 2100 ms below is past the leaving likewise. The checks before each wait need the
  // opposite: they must run before the device comes or goes.
  std::this_thread::sleep_until(attached + std::chrono::milliseconds(1100));
  ASSERT_EQ(device.Identify(2, identity), 1);
  EXPECT_EQ(identity.nModel, 1);
  // This handle is opened while the device is present and kept across the leaving, so the read
  // below fails for want of a device and not of a handle.
  ASSERT_EQ(device.Open(2), 1);
  std::this_thread::sleep_until(attached + std::chrono::milliseconds(2100));
  std::vector<std::uint8_t> block(kBlockSize);
  EXPECT_EQ(device.ReadBlock(block, AREA_DATA, 0), 0);
  device.Close();
  EXPECT_EQ(device.Open(2), 0);
  // Neither the failed opens nor Identify may leave a handle behind; the one opened above has been
  // closed, even though its device was already gone.
  EXPECT_EQ(backend->OpenCount(), 0);
}

}  // namespace
}  // namespace velmora
