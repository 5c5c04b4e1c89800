// The window's one new text: before a job writes over a device whose backup
// lacks unread ranges, it asks whether to go on; Cancel writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/service_handlers.h"
#include "device/dump_integrity.h"
#include "res/engine_texts.h"
#include "support/window_fixture.h"
#include "versions/device_backup.h"
#include "versions/read_installed_versions.h"

namespace velmora {
namespace {

class BackupQuestionTest : public testing::WindowTest {};

TEST_F(BackupQuestionTest, AnIncompleteBackupIsKeptAndCancelWritesNothing) {
  auto device = Attach(0, testing::ConfigFor(8));
  Identify(8);
  ReadInstalledVersions(*session_, NoObserver());
  // A block identification could not read.
  session_->Integrity().MarkRangeUntrusted(session_->data_dump_path, 0x4000, 0x400);
  const auto before = device->Data();

  port_.QueueAnswer(true);   // the erase question
  port_.QueueAnswer(false);  // go on without a complete backup? Cancel
  OnServiceErase(window_);
  WaitForWorker();
  EXPECT_EQ(port_.Questions(), (std::vector<std::string>{std::string(txt::kEraseQuestion),
                                                         std::string(txt::kBackupIncompleteQuestion)}));
  EXPECT_TRUE(device->Data() == before);
  const auto backups = ListBackups(Folder());
  ASSERT_EQ(backups.size(), 1u);
  ASSERT_TRUE(backups[0].manifest);
  EXPECT_FALSE(backups[0].manifest->Complete());
  EXPECT_EQ(backups[0].manifest->job, "erase");

  port_.QueueAnswer(true);
  port_.QueueAnswer(true);  // OK: go on
  OnServiceErase(window_);
  WaitForWorker();
  EXPECT_TRUE(std::all_of(device->Data().begin(), device->Data().end(),
                          [](std::uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(ListBackups(Folder()).size(), 2u);
}

}  // namespace
}  // namespace velmora
