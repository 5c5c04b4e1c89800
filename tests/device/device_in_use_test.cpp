// A device is used by one program at a time. The virtual device kept in an
// image folder stands in for the real one here: every program that names the
// folder reaches the same device, and the one that has it open keeps the
// others out. Its lock belongs to the open file, so two backends of this
// process, each with a device object of its own on the folder, are two
// programs to each other.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "device/device_identity.h"
#include "device/device_session.h"
#include "device/drive_scan.h"
#include "device/recording_backend.h"
#include "device/recording_format.h"
#include "device/scsi_device.h"
#include "sim/virtual_device.h"
#include "support/test_support.h"

namespace velmora {
namespace {

struct Program {
  std::shared_ptr<VirtualBackend> backend = std::make_shared<VirtualBackend>();
  std::shared_ptr<sim::VirtualDevice> device;
};

class DeviceInUseTest : public ::testing::Test {
 protected:
  Program Start() {
    // Model 1: a small memory keeps the image quick to make.
    sim::VirtualDeviceConfig config = testing::ConfigFor(1);
    config.image_dir = (images_.path() / "dev").string();
    Program program;
    program.device = std::make_shared<sim::VirtualDevice>(config);
    EXPECT_EQ(program.device->ImageError(), "");
    program.backend->Attach(0, program.device);
    return program;
  }

  testing::TempDir images_, work_;
};

TEST_F(DeviceInUseTest, TheProgramThatHasTheDeviceKeepsEveryOtherOut) {
  Program first = Start();
  Program second = Start();
  const PassThroughHandle held = first.backend->Open(0);
  ASSERT_NE(held, kInvalidHandle);
  EXPECT_EQ(second.backend->Open(0), kInvalidHandle);
  EXPECT_TRUE(second.backend->DriveBusy(0));
  DriveScanner scanner(second.backend, nullptr);
  EXPECT_FALSE(scanner.ScanDrivesOnce());
  EXPECT_EQ(scanner.BusyDrives(), std::vector<int>{0});
  EXPECT_FALSE(scanner.ProbeDrive(0));
  EXPECT_EQ(scanner.BusyDrives(), std::vector<int>{0});

  // The first program's own opens do not shut each other out.
  const PassThroughHandle also = first.backend->Open(0);
  ASSERT_NE(also, kInvalidHandle);
  first.backend->Close(held);
  EXPECT_EQ(second.backend->Open(0), kInvalidHandle) << "one handle of the first is still open";
  first.backend->Close(also);

  // Let go, the device is the next program's, and a busy drive is no longer noted.
  const auto found = scanner.ScanDrivesOnce();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->drive, 0);
  EXPECT_TRUE(scanner.BusyDrives().empty());
  EXPECT_FALSE(second.backend->DriveBusy(0));
  const PassThroughHandle taken = second.backend->Open(0);
  ASSERT_NE(taken, kInvalidHandle);
  EXPECT_EQ(first.backend->Open(0), kInvalidHandle);
  EXPECT_TRUE(first.backend->DriveBusy(0));
  second.backend->Close(taken);
}

// A session keeps the device from its start to its end, so another program
// cannot take it between two jobs; the session's own jobs and checks share it.
TEST_F(DeviceInUseTest, ASessionHoldsTheDeviceForItsWholeLife) {
  Program first = Start();
  Program second = Start();
  DriveScanner other(second.backend, nullptr);
  {
    DeviceSession session(first.backend, 0, work_.str());
    EXPECT_TRUE(session.HoldsDevice());
    // No job runs now, and still the other program finds the device busy.
    EXPECT_FALSE(other.ScanDrivesOnce());
    EXPECT_EQ(other.BusyDrives(), std::vector<int>{0});
    DeviceSession late(second.backend, 0, work_.str());
    EXPECT_FALSE(late.HoldsDevice());

    CScsiDevice job = session.MakeDevice();
    ASSERT_EQ(job.Open(), 1);
    std::array<std::uint8_t, kBlockSize> block{};
    EXPECT_EQ(job.ReadBlock(block, AREA_FIRMWARE, 0x08000000), 1);
    DeviceIdentity identity;
    CScsiDevice check = session.MakeDevice();
    EXPECT_EQ(check.Identify(0, identity), 1) << "the check beside a running job";
  }
  EXPECT_TRUE(other.ScanDrivesOnce());
  EXPECT_EQ(first.backend->OpenCount(), 0);
}

// A program that takes the device after another one works on what that one
// wrote, not on the memories it read when it started.
TEST_F(DeviceInUseTest, TheNextProgramFindsWhatTheLastOneWrote) {
  Program first = Start();
  Program second = Start();
  std::array<std::uint8_t, kBlockSize> written{};
  for (int i = 0; i < kBlockSize; ++i) written[i] = static_cast<std::uint8_t>(i * 13 + 5);
  {
    CScsiDevice writer(second.backend, 0);
    ASSERT_EQ(writer.Open(), 1);
    ASSERT_EQ(writer.WriteBlock(written, AREA_FIRMWARE, 0x08004000), 1);
  }
  CScsiDevice reader(first.backend, 0);
  ASSERT_EQ(reader.Open(), 1);
  std::array<std::uint8_t, kBlockSize> read{};
  ASSERT_EQ(reader.ReadBlock(read, AREA_FIRMWARE, 0x08004000), 1);
  EXPECT_EQ(read, written);
  // The first program's own writes stay its own while it keeps the device.
  std::array<std::uint8_t, kBlockSize> mine{};
  mine.fill(0x5A);
  ASSERT_EQ(reader.WriteBlock(mine, AREA_FIRMWARE, 0x08004400), 1);
  reader.Close();
  ASSERT_EQ(reader.Open(), 1);
  ASSERT_EQ(reader.ReadBlock(read, AREA_FIRMWARE, 0x08004400), 1);
  EXPECT_EQ(read, mine);
}

// A host backend gives every open of one drive its one handle, as the sg
// backend does; the commands answer good status.
class SharingBackend : public PassThroughBackend {
 public:
  PassThroughHandle Open(int drive) override { return 100 + drive; }
  bool Execute(PassThroughHandle, std::span<const std::uint8_t, kCdbLength>,
               std::span<std::uint8_t>, DataDirection, unsigned, DeviceErrorInfo*) override {
    return true;
  }
  void Close(PassThroughHandle) override {}
};

// The session's hold and a job's transport share a handle: the job's
// commands are recorded on their drive after a check beside it has closed.
TEST(RecordingOfASharedHandle, KeepsTheDriveUntilTheLastOpenCloses) {
  testing::TempDir folder;
  const std::string path = (folder.path() / "shared.vrec").string();
  {
    RecordingBackend recorder(std::make_shared<SharingBackend>(), path, "test", {});
    const PassThroughHandle hold = recorder.Open(2);
    const PassThroughHandle check = recorder.Open(2);
    ASSERT_EQ(hold, check);
    recorder.Close(check);
    std::array<std::uint8_t, kBlockSize> block{};
    EXPECT_TRUE(recorder.Execute(hold, BuildReadCdb(AREA_DATA, 0), block, DataDirection::kIn, 5, nullptr));
    recorder.Close(hold);
    ASSERT_TRUE(recorder.Finish()) << recorder.Problem();
  }
  const auto loaded_recording = LoadRecording(path);
  ASSERT_TRUE(loaded_recording) << loaded_recording.error();
  const Recording& recording = *loaded_recording;
  ASSERT_EQ(recording.commands.size(), 1u);
  EXPECT_EQ(recording.commands[0].drive, 2);
}

}  // namespace
}  // namespace velmora
