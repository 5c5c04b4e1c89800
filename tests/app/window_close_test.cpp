// Closing the window while its threads work: the search, the server download
// and a job are stopped and joined, nothing is left in the work folder, and a
// job that has begun writing is not cut short.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "device/protocol.h"
#include "app/device_search.h"
#include "app/main_window.h"
#include "app/mode_handlers.h"
#include "app/package_handlers.h"
#include "support/recording_window_port.h"
#include "app/service_handlers.h"
#include "app/update_worker.h"
#include "device/drive_scan.h"
#include "packages/staging_folder.h"
#include "res/engine_texts.h"
#include "res/resource.h"
#include "res/texts.h"
#include "packaging/package_builder.h"
#include "sim/simulate_spec.h"
#include "support/loopback_http_server.h"
#include "support/test_support.h"
#include "backup/backup_step.h"
#include "versions/read_installed_versions.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kRead = kOpReadBlock;
constexpr std::uint8_t kWrite = kOpWriteBlock;

bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The threads of this process; -1 where the system does not say.
int ThreadCount() {
#ifdef __linux__
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
  return count;
#else
  return -1;
#endif
}

// The window's logic over the recording port.
struct Window {
  RecordingWindowPort port;
  MainWindow main{port};
};

class WindowCloseTest : public testing::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    session_.reset();  // the fixture's own session would leave its folder
    window_ = std::make_unique<Window>();
    window_->main.backend = backend_;
    window_->main.work_folder = Folder();
  }
  void TearDown() override {
    window_.reset();
    DeviceTest::TearDown();
  }

  MainWindow& Main() { return window_->main; }
  RecordingWindowPort& Port() { return window_->port; }

  // A model 8 device whose every command takes `latency_us`: a whole
  // identification is 8449 commands.
  std::shared_ptr<sim::VirtualDevice> SlowDevice(unsigned latency_us) {
    auto spec = sim::ParseSimulateSpec("8,latency-us=" + std::to_string(latency_us));
    EXPECT_TRUE(spec) << spec.error();
    return Attach(0, spec->device);
  }

  // The window's identified device as the search leaves it, with or without
  // the dumps of its memory (without, a job's backup reads them first).
  void Identify(bool dumps) {
    const auto found = DriveScanner(backend_, nullptr).ScanDrivesOnce();
    ASSERT_TRUE(found);
    auto session =
        std::make_shared<DeviceSession>(backend_, found->drive, Folder(), &Main().registry);
    session->identity = found->identity;
    ApplyOldHardwareRule(session->identity);
    if (dumps) ReadInstalledVersions(*session, NoObserver());
    Main().SetSession(session);
    Main().m_bDeviceFound = 1;
  }

  // A package whose voice pack differs from the device's, staged in the work
  // folder as a server download leaves it.
  void StagePackage() {
    packaging::ComponentVersions versions;
    versions.voice = {0, 1, 0, 4};
    const packaging::Package package = packaging::BuildPackage(8, versions, sim::VirtualDeviceConfig{}.seed);
    ASSERT_FALSE(package.name.empty());
    PackageChoice choice;
    choice.staging_folder = MakeStagingFolderAt(StagingFolderPath(Folder()));
    ASSERT_FALSE(choice.staging_folder.empty());
    choice.path = choice.staging_folder + "/" + package.name;
    testing::WriteFileBytes(choice.path, package.bytes);
    Main().SetPackage(choice);
    Main().m_bPackageReady = 1;
    Port().ClickRadio(IDC_RADIO_FULL_UPDATE);
    Main().UpdateData(true);
  }

  // Every file below the work folder, by its path there.
  std::vector<std::string> FilesLeft() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(work_->path())) {
      if (!entry.is_directory()) {
        files.push_back(fs::relative(entry.path(), work_->path()).generic_string());
      }
    }
    return files;
  }

  // After the window has closed: its threads are joined, and no thread it
  // started is left (as many threads run as before it started any).
  void ExpectThreadsJoined(int threads_before) {
    EXPECT_EQ(ThreadCount(), threads_before);
    std::lock_guard lock(Main().threads_mutex);
    EXPECT_FALSE(Main().search_thread.joinable());
    EXPECT_FALSE(Main().worker_thread.joinable());
    EXPECT_FALSE(Main().download_thread.joinable());
    EXPECT_FALSE(Main().m_bWorkerRunning.load());
    EXPECT_TRUE(Port().Closed());
  }

  std::unique_ptr<Window> window_;
};

// The search ends when asked, whether it waits for a device or reads one it
// found: its pauses wake, and the reading stops at the next block.
TEST_F(WindowCloseTest, ClosingStopsTheSearchWhereverItIs) {
#ifdef _WIN32
  // The window is built for Linux only. Under Wine this close now and then
  // never returns from the search's stop-token wait (seen about once in a
  // dozen runs, never on Linux in hundreds); until that is understood the
  // Windows build of these tests does not run it.
  GTEST_SKIP() << "the window's search stop is not run under Wine";
#endif
  for (const bool device : {false, true}) {
    SCOPED_TRACE(device ? "identifying a device" : "waiting for a device");
    TearDown();
    SetUp();
    std::shared_ptr<sim::VirtualDevice> slow;
    if (device) slow = SlowDevice(2000);
    const int threads = ThreadCount();
    StartDiscoveryThread(Main());
    if (device) {
      ASSERT_TRUE(WaitUntil([&] { return slow->CountOf(kRead) > 20; }));
    } else {
      ASSERT_TRUE(WaitUntil([&] { return !Port().Status(0).texts.empty(); }));
    }
    CloseMainWindow(Main(), false);
    ExpectThreadsJoined(threads);
    if (device) {
      // Nothing goes to the device once the window has closed, and the
      // identification went no further than the block it was reading.
      const int reads = slow->CountOf(kRead);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(slow->CountOf(kRead), reads);
      EXPECT_LT(reads, 4000);
      EXPECT_EQ(Main().m_bDeviceFound, 0);
    }
    EXPECT_EQ(FilesLeft(), std::vector<std::string>());
    // Once closed, no search starts again.
    StartDiscoveryThread(Main());
    EXPECT_FALSE(Main().search_thread.joinable());
  }
}

// The server download ends when the window closes, whatever the server does,
// and leaves neither its partial archive nor a staging folder.
TEST_F(WindowCloseTest, ClosingStopsTheServerDownloadAndLeavesNoFile) {
  constexpr const char* kVersion = "/wp-content/db/version.txt";
  constexpr const char* kArchive = "/wp-content/db/21-07-2023/BrisalS_21072023_kz.zip";
  testing::LoopbackHttpServer server;
  server.SetFile(kVersion, "21-07-2023\n");
  server.SetStall(kArchive, std::string(4096, 'P'), 1 << 20);
  SlowDevice(0);
  Identify(false);
  Main().settings.server_host = server.HostAndPort();
  Main().server_http.stall_timeout_ms = 600000;
  for (int i = 0; i < 5; ++i) Port().ListAdd(IDC_VOICE_LIST, txt::kVoiceVariants[i], i);
  Port().ListSelect(IDC_VOICE_LIST, 4);
  const int threads = ThreadCount();
  OnServerDownload(Main());
  server.WaitForRequests(kArchive, 1);
  // The first part has arrived: the partial archive is on disk.
  ASSERT_TRUE(WaitUntil([&] { return !FilesLeft().empty(); }));
  CloseMainWindow(Main(), false);
  ExpectThreadsJoined(threads);
  EXPECT_FALSE(IsServerDownloadRunning(Main()));
  EXPECT_EQ(FilesLeft(), std::vector<std::string>());
  EXPECT_FALSE(fs::exists(work_->path() / "update"));
  // Nothing was shown for the stopped download, and no job started.
  EXPECT_TRUE(Port().Messages().empty());
  server.ReleaseStalls();
}

// A job that has not begun writing is stopped by the closing window at its
// next block, whatever it reads (the backup's copy of the device, READ's copy
// of the data memory): nothing is written, and it leaves no file, not even a
// backup of the device it left as it was.
TEST_F(WindowCloseTest, ClosingBeforeAJobsFirstWriteStopsItWithNothingWritten) {
  struct Case {
    const char* job;
    std::function<void(MainWindow&)> start;
    bool asked;  // closed by the user (MayCloseMainWindow first)
  };
  const Case cases[] = {
      {"update", [](MainWindow& window) { ASSERT_TRUE(StartUpdateWorker(window, 0)); }, true},
      {"READ", [](MainWindow& window) { OnServiceRead(window); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    TearDown();
    SetUp();
    auto slow = SlowDevice(2000);
    Identify(false);
    StagePackage();
    const int threads = ThreadCount();
    c.start(Main());
    ASSERT_TRUE(Main().m_bWorkerRunning.load());
    ASSERT_TRUE(WaitUntil([&] { return slow->CountOf(kRead) > 20; }));
    // The user's close asks first; the program's end does not (the
    // thread's stop reaches the job all the same).
    if (c.asked) {
      EXPECT_TRUE(MayCloseMainWindow(Main()));
    }
    CloseMainWindow(Main(), false);
    ExpectThreadsJoined(threads);
    EXPECT_EQ(slow->CountOf(kWrite), 0);
    EXPECT_LT(slow->CountOf(kRead), 4000);
    EXPECT_TRUE(ListBackups(Folder()).empty());
    EXPECT_EQ(FilesLeft(), std::vector<std::string>());
  }
}

// A job that writes is not stopped: the window stays with its message, and
// a window whose threads end all the same (the program's end) waits for the
// job to finish the device.
TEST_F(WindowCloseTest, AJobThatWritesGoesToItsEnd) {
  auto device = SlowDevice(200);
  Identify(true);
  StagePackage();
  const std::vector<std::uint8_t> before = device->Data();
  const int threads = ThreadCount();
  ASSERT_TRUE(StartUpdateWorker(Main(), 0));
  ASSERT_TRUE(WaitUntil([&] { return device->CountOf(kWrite) > 0; }));
  EXPECT_FALSE(MayCloseMainWindow(Main()));
  ASSERT_EQ(Port().Messages().size(), 1u);
  EXPECT_EQ(Port().Messages()[0].text, txt::kJobRunning);
  StopWindowThreads(Main());
  ExpectThreadsJoined(threads);
  EXPECT_EQ(Port().Control(IDC_RESULT_VOICE).text, txt::kUpdated);
  EXPECT_NE(device->Data(), before);
  // The job's backup is a backup of its own: kept, as after any job that wrote.
  EXPECT_EQ(ListBackups(Folder()).size(), 1u);
}

}  // namespace
}  // namespace velmora
