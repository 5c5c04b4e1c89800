// The window's one new text: before a job writes over a device whose backup
// lacks unread ranges, it asks whether to go on; Cancel writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/package_handlers.h"
#include "app/service_handlers.h"
#include "app/update_worker.h"
#include "device/dump_integrity.h"
#include "res/engine_texts.h"
#include "res/resource.h"
#include "res/texts.h"
#include "packaging/package_builder.h"
#include "support/window_fixture.h"
#include "backup/backup_step.h"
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

// An upload that writes nothing (Cancel at the question, or nothing that
// differs) leaves the window as it was before the upload: the read-back
// option, which the upload button disabled, is enabled again.
TEST_F(BackupQuestionTest, AnUploadThatWritesNothingGivesTheReadBackOptionBack) {
  struct Case {
    const char* what;
    std::uint64_t package_seed;  // the device's content is of seed 1
    bool incomplete_backup;
    std::vector<std::string> questions;
  } cases[] = {
      {"Cancel at the question", 2, true, {std::string(txt::kBackupIncompleteQuestion)}},
      {"nothing differs", 1, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    backend_->Detach(0);
    sim::VirtualDeviceConfig config = testing::ConfigFor(8);
    config.generate = true;
    auto device = Attach(0, config);
    Identify(8);
    ReadInstalledVersions(*session_, NoObserver());
    if (c.incomplete_backup) {
      session_->Integrity().MarkRangeUntrusted(session_->data_dump_path, 0x4000, 0x400);
    }
    const auto firmware = device->Firmware();
    const auto data = device->Data();
    const packaging::Package package = packaging::BuildPackage(8, {}, c.package_seed);
    const auto path = work_->path() / package.name;
    testing::WriteFileBytes(path, package.bytes);
    port_.ClickRadio(IDC_RADIO_SOURCE_LOCAL);
    OnSourceLocal(window_);
    port_.ClickRadio(IDC_RADIO_FULL_UPDATE);
    port_.QueueFileChoice(path.string());
    OnOpenPackage(window_);
    ASSERT_TRUE(port_.Control(IDC_CHECK_VERIFY).enabled);

    const auto asked = port_.Questions().size();
    if (!c.questions.empty()) port_.QueueAnswer(false);
    OnUpload(window_);
    WaitForWorker();
    const auto questions = port_.Questions();
    EXPECT_EQ(std::vector<std::string>(questions.begin() + asked, questions.end()), c.questions);
    if (!c.questions.empty()) {
      EXPECT_EQ(port_.Status(0).text, txt::kReady);
    }
    EXPECT_TRUE(device->Firmware() == firmware);
    EXPECT_TRUE(device->Data() == data);
    EXPECT_TRUE(port_.Control(IDC_CHECK_VERIFY).enabled);
    EXPECT_TRUE(port_.Control(IDC_UPLOAD).enabled);
    EXPECT_TRUE(port_.Messages().empty());
  }
}

}  // namespace
}  // namespace velmora
