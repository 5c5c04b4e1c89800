// Restores over a session on the virtual device: a backup with unread ranges
// is refused unless forced, and forced it leaves those blocks as the device
// holds them; a user who will not go on without a complete backup gets
// nothing written.
#include <gtest/gtest.h>

#include <filesystem>

#include "device/device_session.h"
#include "device/scsi_device.h"
#include "engine/data_erase.h"
#include "engine/restore.h"
#include "support/test_support.h"
#include "backup/backup_step.h"
#include "versions/read_installed_versions.h"

namespace velmora {
namespace {

class Answer : public JobObserver {
 public:
  explicit Answer(bool go_on) : go_on_(go_on) {}
  bool OnBackupIncomplete(std::string_view name) override {
    asked_ = std::string(name);
    return go_on_;
  }
  std::string asked_;

 private:
  bool go_on_;
};

class RestoreTest : public testing::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    device_ = Attach(0, testing::ConfigFor(8));
    CScsiDevice device = session_->MakeDevice();
    ASSERT_TRUE(device.Identify(0, session_->identity));
    device.Close();
    ReadInstalledVersions(*session_, NoObserver());
  }

  // A backup whose data memory lacks the block at `unread`, as if it could not be read.
  BackupMade IncompleteBackup(std::uint32_t unread) {
    session_->Integrity().MarkRangeUntrusted(session_->data_dump_path, unread, kBlockSize);
    BackupMade made = MakeBackup(*session_, "update", {kDefaultBackupKeep});
    EXPECT_TRUE(made.made) << made.problem;
    EXPECT_FALSE(made.complete);
    return made;
  }

  std::shared_ptr<sim::VirtualDevice> device_;
};

TEST_F(RestoreTest, AnIncompleteBackupIsRefusedUnlessForcedAndItsUnreadBlocksAreLeftAlone) {
  const auto original = device_->Data();
  const BackupMade made = IncompleteBackup(0x2000);
  const BackupEntry entry = ReadBackup(made.folder);
  ASSERT_TRUE(entry.manifest);
  EXPECT_EQ(entry.manifest->File(kBackupDataName)->unread,
            (std::vector<ByteRange>{{0x2000, 0x2400}}));

  // The device changes in the unread block and elsewhere.
  device_->Data()[0x2010] ^= 0xFF;
  device_->Data()[0x8000] ^= 0xFF;
  const auto changed = device_->Data();

  RestoreRequest request;
  request.backup_folder = made.folder;
  request.parts = kRestoreData;
  CancelToken cancel;
  const RestoreResult refused = RestoreBackup(*session_, request, NoObserver(), cancel);
  EXPECT_EQ(refused.refusal, RestoreRefusal::kIncomplete);
  EXPECT_EQ(refused.detail, kBackupDataName);
  EXPECT_TRUE(device_->Data() == changed);

  request.force = true;
  const RestoreResult forced = RestoreBackup(*session_, request, NoObserver(), cancel);
  ASSERT_EQ(forced.refusal, RestoreRefusal::kNone) << forced.detail;
  ASSERT_EQ(forced.parts.size(), 1u);
  EXPECT_EQ(forced.parts[0].outcome, STEP_UPDATED);
  EXPECT_EQ(forced.parts[0].blocks, 1u);
  EXPECT_EQ(forced.parts[0].skipped, 1u);
  EXPECT_EQ(device_->Data()[0x8000], original[0x8000]);
  EXPECT_EQ(device_->Data()[0x2010], changed[0x2010]);  // the backup never held its bytes
}

TEST_F(RestoreTest, DecliningAnIncompleteBackupWritesNothing) {
  session_->Integrity().MarkRangeUntrusted(session_->data_dump_path, 0x4000, kBlockSize);
  const auto before = device_->Data();
  Answer no(false);
  BackupMade backup;
  CancelToken cancel;
  EXPECT_EQ(EraseDataMemory(*session_, {kDefaultBackupKeep}, no, cancel, &backup),
            kCodeBackupFailed);
  EXPECT_EQ(no.asked_, backup.name);
  EXPECT_TRUE(backup.problem.empty());
  EXPECT_TRUE(device_->Data() == before);
  // The backup is kept, with its gap marked, whatever the user decided.
  EXPECT_TRUE(std::filesystem::is_regular_file(backup.folder + kBackupManifestName));

  Answer yes(true);
  EXPECT_EQ(EraseDataMemory(*session_, {kDefaultBackupKeep}, yes, cancel, &backup), 0);
  EXPECT_EQ(device_->Data()[0], 0xFF);
}

}  // namespace
}  // namespace velmora
