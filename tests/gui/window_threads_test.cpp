// The window's threads when it closes, through Qt off screen: Esc ends the
// search, the server download and a job that has not begun writing, joins
// their threads and leaves nothing in the work folder; a thread that waits
// for the UI thread when the window goes does not hold the close up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "device/protocol.h"
#include "app/device_search.h"
#include "app/main_window.h"
#include "app/package_handlers.h"
#include "app/update_worker.h"
#include "device/drive_scan.h"
#include "gui/connect_handlers.h"
#include "gui/main_window_shell.h"
#include "packages/staging_folder.h"
#include "res/resource.h"
#include "res/texts.h"
#include "packaging/package_builder.h"
#include "sim/simulate_spec.h"
#include "support/loopback_http_server.h"
#include "support/test_support.h"
#include "backup/backup_step.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kRead = kOpReadBlock;
constexpr std::uint8_t kWrite = kOpWriteBlock;
constexpr const char* kVersion = "/wp-content/db/version.txt";
constexpr const char* kArchive = "/wp-content/db/21-07-2023/BrisalS_21072023_kz.zip";

class WindowThreadsTest : public testing::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    session_.reset();  // the fixture's own session would leave its folder
    shell_ = std::make_unique<MainWindowShell>();
    shell_->window.backend = backend_;
    shell_->window.work_folder = Folder();
    ConnectHandlers(*shell_);
  }
  void TearDown() override {
    shell_.reset();
    DeviceTest::TearDown();
  }

  MainWindow& Main() { return shell_->window; }

  std::shared_ptr<sim::VirtualDevice> Device(unsigned latency_us) {
    auto spec = sim::ParseSimulateSpec("8,latency-us=" + std::to_string(latency_us));
    EXPECT_TRUE(spec) << spec.error();
    return Attach(0, spec->device);
  }

  // The device identified as the search leaves it, without the dumps of its
  // memory: a job's backup reads them first, block by block.
  void Identify() {
    const auto found = DriveScanner(backend_, nullptr).ScanDrivesOnce();
    ASSERT_TRUE(found);
    auto session =
        std::make_shared<DeviceSession>(backend_, found->drive, Folder(), &Main().registry);
    session->identity = found->identity;
    Main().SetSession(session);
    Main().m_bDeviceFound = 1;
  }

  // A staged package whose voice pack differs from the device's.
  void StagePackage() {
    packaging::ComponentVersions versions;
    versions.voice = {0, 1, 0, 4};
    const packaging::Package package = packaging::BuildPackage(8, versions, sim::VirtualDeviceConfig{}.seed);
    PackageChoice choice;
    choice.staging_folder = MakeStagingFolderAt(StagingFolderPath(Folder()));
    choice.path = choice.staging_folder + "/" + package.name;
    testing::WriteFileBytes(choice.path, package.bytes);
    Main().SetPackage(choice);
    Main().m_bPackageReady = 1;
  }

  std::vector<std::string> FilesLeft() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(work_->path())) {
      if (!entry.is_directory()) {
        files.push_back(fs::relative(entry.path(), work_->path()).generic_string());
      }
    }
    return files;
  }

  std::unique_ptr<MainWindowShell> shell_;
};

TEST_F(WindowThreadsTest, EscEndsWhatTheThreadsDoAndLeavesNothing) {
  struct Case {
    const char* what;
    std::function<void(testing::LoopbackHttpServer&)> start;
    // Until the thread is in the middle of its work.
    std::function<bool(testing::LoopbackHttpServer&)> busy;
  };
  const auto reading = [this](testing::LoopbackHttpServer&) {
    return std::static_pointer_cast<sim::VirtualDevice>(backend_->TargetAt(0))->CountOf(kRead) >
           20;
  };
  const Case cases[] = {
      {"the search identifies the device",
       [this](testing::LoopbackHttpServer&) {
         Device(2000);
         StartDiscoveryThread(Main());
       },
       reading},
      {"the server download waits for the archive",
       [this](testing::LoopbackHttpServer& server) {
         Device(0);
         Identify();
         Main().settings.server_host = server.HostAndPort();
         Main().server_http.stall_timeout_ms = 600000;
         WindowPort& port = Main().port;
         for (int i = 0; i < 5; ++i) port.ListAdd(IDC_VOICE_LIST, txt::kVoiceVariants[i], i);
         port.ListSelect(IDC_VOICE_LIST, 4);
         OnServerDownload(Main());
       },
       [this](testing::LoopbackHttpServer& server) {
         return server.CountOf(kArchive) == 1 && !FilesLeft().empty();
       }},
      {"a job reads the device for its backup",
       [this](testing::LoopbackHttpServer&) {
         Device(2000);
         Identify();
         StagePackage();
         ASSERT_TRUE(StartUpdateWorker(Main(), 0));
       },
       reading},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    testing::LoopbackHttpServer server;
    server.SetFile(kVersion, "21-07-2023\n");
    server.SetStall(kArchive, std::string(4096, 'P'), 1 << 20);
    shell_->view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell_->view));
    c.start(server);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.busy(server); }, 60000));

    QTest::keyClick(&shell_->view, Qt::Key_Escape);
    EXPECT_FALSE(shell_->view.isVisible());
    {
      std::lock_guard lock(Main().threads_mutex);
      EXPECT_FALSE(Main().search_thread.joinable());
      EXPECT_FALSE(Main().worker_thread.joinable());
      EXPECT_FALSE(Main().download_thread.joinable());
    }
    EXPECT_FALSE(Main().m_bWorkerRunning.load());
    EXPECT_FALSE(IsServerDownloadRunning(Main()));
    EXPECT_EQ(std::static_pointer_cast<sim::VirtualDevice>(backend_->TargetAt(0))->CountOf(kWrite),
              0);
    EXPECT_TRUE(ListBackups(Folder()).empty());
    EXPECT_EQ(FilesLeft(), std::vector<std::string>());
    // What the threads posted before they ended finds a closed window.
    QApplication::processEvents();
    EXPECT_FALSE(Main().m_bWorkerRunning.load());
    server.ReleaseStalls();
  }
}

// A worker that asks the window something (a control's text, a message box)
// waits for the UI thread; when the window closes meanwhile, the UI thread
// joins the worker without answering: the question is dropped, not waited for.
TEST_F(WindowThreadsTest, AWorkerWaitingForTheWindowDoesNotHoldUpItsClose) {
  std::atomic<bool> asking{false};
  std::string answer = "not answered";
  ASSERT_TRUE(StartWorker(Main(), [&] {
    asking = true;
    answer = Main().port.GetText(IDC_MODEL_NAME);
  }));
  // The UI thread does not look at its events here: the question waits.
  while (!asking) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  CloseMainWindow(Main(), false);
  EXPECT_FALSE(Main().m_bWorkerRunning.load());
  EXPECT_EQ(answer, "");
  // The question, still queued, is not answered later either.
  QApplication::processEvents();
  EXPECT_EQ(answer, "");
}

}  // namespace
}  // namespace velmora
