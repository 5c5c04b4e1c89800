/*
 * Tests the way to the device from the bottom up: command blocks as plain bytes, the registry of
 * held drives, CScsiDevice, and a session on top of it. In the fixture tests Attach puts a virtual
 * device on a drive number of backend_, and CScsiDevice or a session reaches it through that same
 * backend. The results are then checked from both sides: what the caller got back, and what the
 * device logged or how many handles the backend still counts as open. The timeout test uses a
 * backend of its own that only notes what it is given.
 */
#include "device/scsi_device.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "device/device_identity.h"
#include "device/device_session.h"
#include "device/model_catalogue.h"
#include "device/drive_registry.h"
#include "support/test_support.h"

namespace velmora {
namespace {

// Goes through std::to_string because a uint8_t written to a stream would come out as a character.
// The bytes are therefore decimal: 0xC8 shows as 200.
std::string DescribeCdbBytes(const Cdb& cdb) {
  std::string text;
  for (std::uint8_t byte : cdb) text += std::to_string(byte) + ' ';
  return text;
}

struct CdbCase {
  const char* what;
  Cdb cdb;
  Cdb expected;
};

TEST(CommandBlocks, MatchTheDeviceCommandSet) {
  // Byte 1 is the area, bytes 2 to 5 the block number with the highest byte first, and byte 8 the
  // count of blocks. The block number is the address divided by 0x400: 0x08080400 gives 0x20201,
  // sent as 00 02 02 01. In the last case 0x7FFFFC gives 0x1FFF, which drops the offset 0x3FC, so
  // a caller has to find its bytes inside the block itself.
  const CdbCase cases[] = {
      {"identify", BuildIdentifyCdb(), {0x12, 0, 0x80, 0, 0x88, 0, 0, 0, 0, 0, 0, 0}},
      {"read firmware base",
       BuildReadCdb(AREA_FIRMWARE, 0x08000000),
       {0xC8, 0, 0x00, 0x02, 0x00, 0x00, 0, 0, 1, 0, 0, 0}},
      {"write settings block",
       BuildWriteCdb(AREA_SETTINGS, 0x08080400),
       {0xCA, 2, 0x00, 0x02, 0x02, 0x01, 0, 0, 1, 0, 0, 0}},
      {"read settings block",
       BuildReadCdb(AREA_SETTINGS, 0x08080400),
       {0xC8, 2, 0x00, 0x02, 0x02, 0x01, 0, 0, 1, 0, 0, 0}},
      {"write menu block B",
       BuildWriteCdb(AREA_DATA, 0x7FC000),
       {0xCA, 1, 0, 0, 0x1F, 0xF0, 0, 0, 1, 0, 0, 0}},
      {"unaligned address addresses its block",
       BuildReadCdb(AREA_DATA, 0x7FFFFC),
       {0xC8, 1, 0, 0, 0x1F, 0xFF, 0, 0, 1, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.cdb, c.expected) << c.what;
}

TEST(CommandBlocks, DecodeGivesBackWhatTheBuildersPutIn) {
  struct Case {
    const char* what;
    Cdb cdb;
    CommandKind kind;
    std::uint8_t area;
    std::uint32_t address;
  };
  // The addresses are multiples of 0x400, since a command block carries only the block number and
  // the lower ten bits could not come back. Identify has neither area nor address, and both must
  // decode as 0.
  const Case built[] = {
      {"identify", BuildIdentifyCdb(), CommandKind::kIdentify, 0, 0},
      {"read firmware", BuildReadCdb(AREA_FIRMWARE, 0x0800FC00), CommandKind::kRead,
       AREA_FIRMWARE, 0x0800FC00},
      {"write data", BuildWriteCdb(AREA_DATA, 0x7FC000), CommandKind::kWrite, AREA_DATA,
       0x7FC000},
      {"read settings", BuildReadCdb(AREA_SETTINGS, kMenuAddressA), CommandKind::kRead,
       AREA_SETTINGS, kMenuAddressA},
  };
  for (const auto& c : built) {
    const DecodedCommand command = DecodeCdb(c.cdb);
    EXPECT_TRUE(command.well_formed) << c.what;
    EXPECT_EQ(command.kind, c.kind) << c.what;
    EXPECT_EQ(command.area, c.area) << c.what;
    EXPECT_EQ(command.Address(), c.address) << c.what;
  }

  // Anything the builders do not make is not well formed (or not ours at all).
  Cdb stray = BuildReadCdb(AREA_DATA, 0);
  // Each block below differs from a built one in a single byte: one the builders leave at zero, an
  // area beyond 0 to 2, a count other than one block, and an inquiry with another byte 4. The
  // opcode alone must not be enough to accept a command.
  stray[9] = 1;
  Cdb no_area = BuildWriteCdb(AREA_DATA, 0);
  no_area[1] = 3;
  Cdb two_blocks = BuildReadCdb(AREA_DATA, 0);
  two_blocks[8] = 2;
  Cdb odd_identify = BuildIdentifyCdb();
  odd_identify[4] = 0x24;
  for (const Cdb& cdb : {stray, no_area, two_blocks, odd_identify}) {
    EXPECT_FALSE(DecodeCdb(cdb).well_formed) << DescribeCdbBytes(cdb);
  }
  Cdb other{};
  other[0] = 0x28;  // READ(10): the disk's, not the device's
  EXPECT_EQ(DecodeCdb(other).kind, CommandKind::kOther);
}

TEST(DriveRegistryTest, ADriveIsHeldOnceAndFreedSlotsAreTakenAgain) {
  DriveRegistry registry;
  EXPECT_TRUE(registry.ClaimDriveSlot(3));
  EXPECT_FALSE(registry.ClaimDriveSlot(3)) << "a drive is never held twice";
  EXPECT_TRUE(registry.ClaimDriveSlot(7));
  // Claims take the lowest free slot: 3 and 7 hold slots 0 and 1, so drives 10 to 15 get slots 2
  // to 7.
  for (int drive = 10; drive < 16; ++drive) EXPECT_TRUE(registry.ClaimDriveSlot(drive));
  EXPECT_EQ(registry.FindDriveSlot(3), 0);
  EXPECT_EQ(registry.FindDriveSlot(7), 1);
  EXPECT_EQ(registry.FindDriveSlot(15), 7) << "more than four sessions at once";
  registry.FreeDriveSlot(3);
  registry.FreeDriveSlot(3);  // freeing twice changes nothing more
  EXPECT_FALSE(registry.InUse(3));
  // Slot 0 is free at this point, and asking for drive -1 must not mistake a free slot for a held
  // drive.
  EXPECT_FALSE(registry.InUse(-1));
  EXPECT_TRUE(registry.ClaimDriveSlot(5));
  // Drive 5 takes the gap left by drive 3 and is not put after slot 7, so a slot number says
  // nothing about the order of claims.
  EXPECT_EQ(registry.FindDriveSlot(5), 0) << "the freed lowest slot";
  registry.ClearDriveSlots();
  EXPECT_FALSE(registry.InUse(7));
}

class ScsiDeviceTest : public testing::DeviceTest {};

TEST_F(ScsiDeviceTest, IdentifySendsTransferLengthOf1024AndReadsTheAnswer) {
  sim::VirtualDeviceConfig config;
  config.model = 5;
  config.fw_version = {0, 1, 1, 2};
  config.db_version = {'1', '0', '2', '0', '1', '2', '3', '1'};
  auto device = Attach(2, config);
  CScsiDevice probe(backend_);
  DeviceIdentity identity;
  // Identify needs no Open before it. It opens the drive itself and has to close it again whether
  // or not the device answers, which the handle count below confirms after one failure and one
  // success.
  EXPECT_EQ(probe.Identify(1, identity), 0);  // nothing on drive 1
  EXPECT_EQ(probe.Identify(2, identity), 1);
  EXPECT_EQ(identity.nModel, 5);
  EXPECT_EQ(FormatVersion(identity.abFwVersion), "v01.12");
  EXPECT_EQ(FormatDbVersion(identity.acDbVersion), "v1.0 201231");
  EXPECT_FALSE(probe.IsOpen());
  EXPECT_EQ(backend_->OpenCount(), 0);
  // Exactly one command reaches the device. This is asserted first because reading Log()[0] needs
  // an entry.
  ASSERT_EQ(device->CommandCount(), 1);
  EXPECT_EQ(device->Log()[0].cdb, BuildIdentifyCdb());
}

TEST_F(ScsiDeviceTest, IdentifyWithoutSignatureIsNotTheDevice) {
  sim::VirtualDeviceConfig config;
  config.signature = false;
  Attach(0, config);
  CScsiDevice probe(backend_);
  DeviceIdentity identity;
  EXPECT_EQ(probe.Identify(0, identity), 0);
  // The virtual device is model 8 unless told otherwise, so an identity filled in before the
  // signature was checked would show 8 here instead of 0.
  EXPECT_EQ(identity.nModel, 0);
}

TEST_F(ScsiDeviceTest, BlocksRoundTripAndRejectedCommandsFail) {
  auto device = Attach(0, sim::VirtualDeviceConfig{});  // model 8
  CScsiDevice dev(backend_);
  dev.SetDrive(0);
  ASSERT_EQ(dev.Open(), 1);
  std::vector<std::uint8_t> out(kBlockSize), in(kBlockSize);
  // Because 7 is odd, the 256 byte values all occur before the pattern repeats, so data shifted by
  // a few bytes would not compare equal.
  for (int i = 0; i < kBlockSize; ++i) out[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_EQ(dev.WriteBlock(out, AREA_DATA, 0x400), 1);
  EXPECT_EQ(dev.ReadBlock(in, AREA_DATA, 0x400), 1);
  EXPECT_EQ(in, out);
  // Looks into the device's memory directly. A write and a read that went to the same wrong
  // address would still agree with each other.
  EXPECT_EQ(device->Data()[0x400 + 5], out[5]);
  EXPECT_EQ(dev.ReadBlock(in, AREA_DATA, 0x800000), 0);   // past the 8 MB data memory
  EXPECT_EQ(dev.ReadBlock(in, AREA_FIRMWARE, 0x400), 0);  // below the firmware base
  EXPECT_EQ(dev.ReadBlock(in, 7, 0), 0);                  // no such area
  // Open on an open object replaces the handle without leaking the old one.
  ASSERT_EQ(dev.Open(), 1);
  EXPECT_EQ(backend_->OpenCount(), 1);
  dev.Close();
  EXPECT_EQ(backend_->OpenCount(), 0);
  EXPECT_EQ(dev.ReadBlock(in, AREA_DATA, 0), 0);  // closed
}

TEST_F(ScsiDeviceTest, DestructorClosesAnOpenHandle) {
  Attach(0, sim::VirtualDeviceConfig{});
  {
    CScsiDevice dev(backend_);
    ASSERT_EQ(dev.Open(0), 1);
    EXPECT_EQ(backend_->OpenCount(), 1);
  }
  // The object is gone, so only the backend's count can tell whether its handle was closed.
  EXPECT_EQ(backend_->OpenCount(), 0);
}

TEST_F(ScsiDeviceTest, ABlockReadIsTriedThreeTimesInAll) {
  sim::VirtualDeviceConfig config;
  // The last number is how many reads of that block fail before it works again. One fewer than
  // kReadAttempts leaves the last try to succeed; the full number uses up every try.
  config.fail_reads = {{AREA_DATA, 0x400, kReadAttempts - 1}, {AREA_DATA, 0x800, kReadAttempts}};
  auto device = Attach(0, config);
  CScsiDevice dev(backend_, 0);
  ASSERT_EQ(dev.Open(), 1);
  std::vector<std::uint8_t> in(kBlockSize);
  EXPECT_EQ(dev.ReadBlockWithRetries(in, AREA_DATA, 0x400), 1) << "the last try succeeds";
  EXPECT_EQ(dev.ReadBlockWithRetries(in, AREA_DATA, 0x800), 0) << "every try fails";
  // The counts are taken before the final read below, which sends one more command to 0x800. Both
  // blocks come to kReadAttempts: the first with its success included, the second with failures
  // alone.
  EXPECT_EQ(device->CountOf(kOpReadBlock, AREA_DATA, 0x400), kReadAttempts);
  EXPECT_EQ(device->CountOf(kOpReadBlock, AREA_DATA, 0x800), kReadAttempts);
  EXPECT_EQ(dev.ReadBlockWithRetries(in, AREA_DATA, 0x800), 1) << "the fault was used up";
}

TEST_F(ScsiDeviceTest, AnOpenHandleMovesWithItsOwnerAndClosesOnce) {
  Attach(0, sim::VirtualDeviceConfig{});
  {
    CScsiDevice first(backend_, 0);
    ASSERT_EQ(first.Open(), 1);
    CScsiDevice second = std::move(first);
    // Reading the moved-from object is intended: a move must leave it closed, or its destructor
    // would close a handle that now belongs to second.
    EXPECT_FALSE(first.IsOpen());
    EXPECT_TRUE(second.IsOpen());
    EXPECT_EQ(backend_->OpenCount(), 1);
    CScsiDevice third(backend_, 0);
    ASSERT_EQ(third.Open(), 1);
    EXPECT_EQ(backend_->OpenCount(), 2);
    third = std::move(second);  // the handle third held is closed, not leaked
    EXPECT_EQ(backend_->OpenCount(), 1);
    std::vector<std::uint8_t> in(kBlockSize);
    // A read proves that third kept the handle it was given and closed its own old one, which the
    // count of 1 alone would not show.
    EXPECT_EQ(third.ReadBlock(in, AREA_DATA, 0), 1);
  }
  EXPECT_EQ(backend_->OpenCount(), 0);
}

TEST_F(ScsiDeviceTest, ASessionAdoptsWhatItsDriveAnswersUnderTheOldHardwareRule) {
  struct Case {
    int model_byte;
    int model;
    bool old_hardware;
  } const cases[] = {{8, 8, false}, {17, 17, false}, {0x30, 4, true}, {0, 4, true}};
  // Each case gets its own drive, 1 to 4, so after the loop the number is 5, where nothing is
  // attached.
  int drive = 1;
  for (const auto& c : cases) {
    sim::VirtualDeviceConfig config;
    config.model = c.model;
    // The byte the device answers with is set apart from the model it behaves as, so that 0x30 and
    // 0 can be answered by a device expected to end up as model 4.
    config.model_byte = c.model_byte;
    Attach(drive, config);
    auto session = MakeSession(drive++);
    ASSERT_TRUE(session->IdentifyAgain()) << c.model_byte;
    EXPECT_EQ(session->identity.nModel, c.model) << c.model_byte;
    EXPECT_EQ(session->identity.bOldHardware != 0, c.old_hardware) << c.model_byte;
    EXPECT_EQ(session->Model().code, c.model) << c.model_byte;
  }
  // A drive that answers nothing leaves the session as it was.
  auto gone = MakeSession(drive);
  DeviceIdentity found;
  found.nModel = 17;
  // Model 17 is adopted first so that a session left as it was can be told from one reset to an
  // empty identity.
  gone->Adopt(found);
  EXPECT_FALSE(gone->IdentifyAgain());
  EXPECT_EQ(gone->Model().code, 17);
  // An identity set by hand is what the row follows.
  gone->identity.nModel = 9;
  // The entry is looked up from identity.nModel at each call and not kept from Adopt, so a change
  // to the field takes effect at once.
  EXPECT_EQ(gone->Model().code, 9);
}

// Records the timeout each command is sent with.
class TimeoutProbe : public PassThroughBackend {
 public:
  // Any drive opens, and the handle is not 0, so CScsiDevice goes on to send its commands.
  PassThroughHandle Open(int) override { return 1; }
  bool Execute(PassThroughHandle, std::span<const std::uint8_t, kCdbLength>,
               std::span<std::uint8_t>, DataDirection, unsigned timeout_seconds,
               DeviceErrorInfo*) override {
    // Reports success without touching the data buffer, so whatever a caller reads through this
    // probe has no meaning.
    seen.push_back(timeout_seconds);
    return true;
  }
  void Close(PassThroughHandle) override {}
  // One entry for each command, in the order sent.
  std::vector<unsigned> seen;
};

TEST(CommandTimeout, EveryCommandCarriesTheConfiguredTimeout) {
  auto probe = std::make_shared<TimeoutProbe>();
  std::vector<std::uint8_t> buffer(kBlockSize);
  CScsiDevice dev(probe);
  ASSERT_EQ(dev.Open(0), 1);
  // Only the timeout each command carries is looked at, not its answer.
  (void)dev.ReadBlock(buffer, AREA_DATA, 0);
  // Both values are refused, while 1 is accepted. The change is made with the drive already open,
  // so the timeout has to be taken anew for each command and not fixed by Open.
  EXPECT_FALSE(probe->SetCommandTimeout(0));
  EXPECT_FALSE(probe->SetCommandTimeout(601));
  ASSERT_TRUE(probe->SetCommandTimeout(1));
  (void)dev.WriteBlock(buffer, AREA_DATA, 0);
  (void)dev.Inquiry(buffer);
  dev.Close();
  // The read went out before any change and carries the default of 5 seconds; the write and the
  // inquiry carry 1. Three entries also mean that opening and closing send no command.
  EXPECT_EQ(probe->seen, (std::vector<unsigned>{5, 1, 1}));
}

}  // namespace
}  // namespace velmora
