// "Загрузить" from the server, from the user's side: the package fetched off
// the UI thread, then the worker bringing the device in line with it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/package_handlers.h"
#include "app/update_worker.h"
#include "device/drive_scan.h"
#include "packages/server_version.h"
#include "packages/zip_builder.h"
#include "res/resource.h"
#include "res/texts.h"
#include "packaging/package_builder.h"
#include "sim/simulate_spec.h"
#include "support/loopback_http_server.h"
#include "support/window_fixture.h"
#include "versions/read_installed_versions.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::ZipItem;

constexpr const char* kVersionPath = "/wp-content/db/version.txt";

class ServerButtonTest : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    server_ = std::make_unique<testing::LoopbackHttpServer>();
    window_.settings.server_host = server_->HostAndPort();
    window_.server_http.connect_timeout_ms = 2000;
    window_.server_http.stall_timeout_ms = 300;
    Identify(8);
    for (int i = 0; i < 5; ++i) port_.ListAdd(IDC_VOICE_LIST, txt::kVoiceVariants[i], i);
    port_.ListSelect(IDC_VOICE_LIST, 4);
    for (int id : kButtons) port_.Enable(id, true);
  }
  void TearDown() override {
    WaitServerDownloadIdle(window_);
    server_.reset();
    WindowTest::TearDown();
  }

  void PublishArchive(const std::string& url_path, const std::vector<ZipItem>& items) {
    server_->SetFile(url_path, testing::ZipBytes((work_->path() / "scratch.zip").string(), items));
  }

  static constexpr int kButtons[] = {IDC_OPEN_PACKAGE,      IDC_UPLOAD,
                                     IDC_MENU_SETTINGS,     IDC_SERVER_DOWNLOAD,
                                     IDC_VOICE_LIST,        IDC_RADIO_FULL_UPDATE,
                                     IDC_RADIO_MENU,        IDC_RADIO_SOURCE_SERVER,
                                     IDC_RADIO_SOURCE_LOCAL};

  std::unique_ptr<testing::LoopbackHttpServer> server_;
};

// The whole road of "Загрузить": a device identified as the scan leaves it,
// the package fetched off the UI thread, then the worker bringing the device
// in line with it.
TEST_F(ServerButtonTest, DownloadsOffTheUiThreadThenTheWorkerUpdatesTheDevice) {
  const auto spec = sim::ParseSimulateSpec("8");
  ASSERT_TRUE(spec) << spec.error();
  auto device = Attach(0, spec->device);
  const auto found = DriveScanner(backend_, nullptr).ScanDrivesOnce();
  ASSERT_TRUE(found && found->drive == 0);
  session_->identity = found->identity;
  ApplyOldHardwareRule(session_->identity);
  ReadInstalledVersions(*session_, NoObserver());
  window_.SetSession(session_);
  window_.m_nJob = JOB_FIRMWARE;
  port_.ClickRadio(IDC_RADIO_FULL_UPDATE);
  port_.SetChecked(IDC_CHECK_VERIFY, true);
  window_.UpdateData(true);

  // The server's package differs from the device in its voice pack only.
  packaging::ComponentVersions versions;
  versions.voice = {0, 1, 0, 4};
  const packaging::Package package = packaging::BuildPackage(8, versions, spec->device.seed);
  ASSERT_FALSE(package.name.empty());
  server_->SetFile(kVersionPath, "21-07-2023\n");
  PublishArchive("/wp-content/db/21-07-2023/BrisalS_21072023_kz.zip",
                 {{package.name, std::string(package.bytes.begin(), package.bytes.end())}});
  const std::vector<std::uint8_t> old_data = device->Data();

  OnServerDownload(window_);
  WaitServerDownloadIdle(window_);
  WaitForWorker();

  EXPECT_EQ(port_.GetText(IDC_PACKAGE_VOICE), "v01.04");
  EXPECT_EQ(port_.GetText(IDC_RESULT_FW), txt::kSame);
  EXPECT_EQ(port_.GetText(IDC_RESULT_VOICE), txt::kUpdated);
  EXPECT_NE(device->Data(), old_data);
  EXPECT_FALSE(fs::exists(work_->path() / "update"));  // the worker removed the staging folder
  for (const auto& message : port_.Messages()) EXPECT_NE(message.text, txt::kUpdateManually);
  const RecordedStatus status = port_.Status(0);
  EXPECT_NE(std::find(status.positions.begin(), status.positions.end(), 100),
            status.positions.end());
  // The handler neither touches the file field nor marks a local package ready.
  EXPECT_EQ(port_.GetText(IDC_PACKAGE_PATH), "");
  EXPECT_EQ(window_.m_bPackageReady.load(), 0);
}

TEST_F(ServerButtonTest, NothingStartsWhileAWorkerRuns) {
  server_->SetFile(kVersionPath, "21-07-2023");
  window_.m_bWorkerRunning = true;
  OnServerDownload(window_);
  window_.m_bWorkerRunning = false;
  EXPECT_FALSE(IsServerDownloadRunning(window_));
  EXPECT_TRUE(server_->Requests().empty());
  for (int id : kButtons) EXPECT_TRUE(port_.IsEnabled(id)) << id;
}

TEST_F(ServerButtonTest, ControlsAreLockedWhileTheServerIsSlowAndASecondClickIsIgnored) {
  server_->SetStall(kVersionPath, "", 100);
  window_.server_http.stall_timeout_ms = 600000;
  OnServerDownload(window_);
  // The handler has returned while the server still holds the request.
  server_->WaitForRequests(kVersionPath, 1);
  EXPECT_TRUE(IsServerDownloadRunning(window_));
  for (int id : kButtons) EXPECT_FALSE(port_.IsEnabled(id)) << id;
  OnServerDownload(window_);

  server_->ReleaseStalls();
  WaitServerDownloadIdle(window_);
  EXPECT_EQ(server_->CountOf(kVersionPath), 1);
  ASSERT_EQ(port_.Messages().size(), 1u);
  EXPECT_EQ(port_.Messages()[0].text, txt::kUpdateManually);
  for (int id : kButtons) EXPECT_TRUE(port_.IsEnabled(id)) << id;
  EXPECT_EQ(port_.Status(0).text, txt::kReady);
}

// A failed download keeps the package the window had and tells the user.
TEST_F(ServerButtonTest, AFailureShowsTheMessageAndKeepsThePackage) {
  PackageChoice earlier;
  earlier.path = "/earlier/package.bin";
  window_.SetPackage(earlier);
  OnServerDownload(window_);  // no version file on the server
  WaitServerDownloadIdle(window_);
  ASSERT_EQ(port_.Messages().size(), 1u);
  EXPECT_EQ(port_.Messages()[0].text, txt::kUpdateManually);
  EXPECT_EQ(window_.Package().path, "/earlier/package.bin");
  EXPECT_EQ(port_.GetText(IDC_PACKAGE_FW), "");
  EXPECT_FALSE(window_.m_bWorkerRunning.load());
}

}  // namespace
}  // namespace velmora
