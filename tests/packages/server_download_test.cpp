// The server download against a real HTTP server on 127.0.0.1: the version
// text, the archive names per voice variant, the failures the user is told
// about, and the window's "Загрузить" running off the UI thread.
#include "packages/server_download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/main_window.h"
#include "app/recording_window_port.h"
#include "device/drive_scan.h"
#include "device/shared_state.h"
#include "engine/update_summary.h"
#include "engine/update_worker.h"
#include "packages/package_state.h"
#include "packages/server_version.h"
#include "packages/staging_folder.h"
#include "platform/program_settings.h"
#include "res/resource.h"
#include "res/texts.h"
#include "sim/package_builder.h"
#include "sim/simulate_spec.h"
#include "support/loopback_http_server.h"
#include "support/test_support.h"
#include "versions/read_installed_versions.h"
#include "zip_builder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::ZipItem;

constexpr const char* kVersionPath = "/wp-content/db/version.txt";

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(fs::file_size(path), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

class ServerDownloadTest : public testing::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ResetPackageState();
    server_ = std::make_unique<testing::LoopbackHttpServer>();
    ASSERT_TRUE(SetServerHost(server_->HostAndPort()));
    SetServerTimeouts(2000, 300);
    g_Device.nModel = 8;
  }
  void TearDown() override {
    WaitServerDownloadIdle();
    server_.reset();
    SetServerTimeouts(15000, 30000);
    ResetPackageState();
    DeviceTest::TearDown();
  }

  void PublishArchive(const std::string& url_path, const std::vector<ZipItem>& items) {
    server_->SetFile(url_path, testing::ZipBytes((work_->path() / "scratch.zip").string(), items));
  }

  // Version 21-07-2023 with one archive per voice variant of model 8; the
  // package of variant i carries voice version 01.0i.
  void PublishModel8Release() {
    server_->SetFile(kVersionPath, "21-07-2023");
    const char* suffixes[] = {"", "_v2", "_m", "_mv2", "_kz"};
    for (int i = 0; i < 5; ++i) {
      PublishArchive(
          std::string("/wp-content/db/21-07-2023/BrisalS_21072023") + suffixes[i] + ".zip",
          {{PackageName(i), "package " + std::to_string(i)}, {"Thumbs.db", "t"}});
    }
  }
  static std::string PackageName(int variant) {
    return "BrisalS_F0300_V010" + std::to_string(variant) + "_D220115_S0004.bin";
  }

  std::unique_ptr<testing::LoopbackHttpServer> server_;
  RecordingWindowPort port_;
  MainWindow window_{port_};
};

TEST(GetVoiceSuffix, MapsTheLowByteOfTheItemData) {
  const std::pair<int, const char*> cases[] = {{0, ""},    {1, "_v2"}, {2, "_m"}, {3, "_mv2"},
                                               {4, "_kz"}, {5, ""},    {-1, ""},  {0x101, "_v2"}};
  for (const auto& [data, suffix] : cases) EXPECT_EQ(GetVoiceSuffix(data), suffix) << data;
}

TEST(ServerHost, OnlyAPlainHostAndPortIsTaken) {
  for (const char* good : {"www.velmora.ru", "127.0.0.1:8080", "localhost", "[::1]:80", "a-b.c"}) {
    EXPECT_TRUE(IsValidServerHost(good)) << good;
  }
  for (const char* bad : {"", "host/path", "user@host", "host:0", "host:65536", "host:", ":80",
                          "-host", "ho st", "host?x", "[::1", "[]:80", "host:80:80"}) {
    EXPECT_FALSE(IsValidServerHost(bad)) << bad;
  }
  ProgramSettings& settings = CurrentProgramSettings();
  const ProgramSettings saved = settings;
  settings.server_scheme = "https";
  ASSERT_TRUE(SetServerHost("example.org:8443"));
  EXPECT_EQ(g_strServerBase.Get(), "https://example.org:8443/wp-content/db/");
  EXPECT_EQ(g_strVersionUrl.Get(), "https://example.org:8443/wp-content/db/version.txt");
  EXPECT_FALSE(SetServerHost("evil.org/x?"));
  EXPECT_EQ(g_strServerBase.Get(), "https://example.org:8443/wp-content/db/");
  settings = saved;
  ResetPackageState();
}

TEST_F(ServerDownloadTest, VersionTextMustBeAPlainNameOf10To200Characters) {
  struct Case {
    std::string body;
    const char* version;  // empty: no version
  };
  const Case cases[] = {
      {"21-07-2023", "21-07-2023"},
      {"21-07-2023\r\n", "21-07-2023"},
      {"21-07-2023 \t\n\n", "21-07-2023"},
      {std::string("21-07-2023\0junk", 15), "21-07-2023"},
      {"v1.2_rc-007", "v1.2_rc-007"},
      {"1-07-2023", ""},  // 9 bytes
      {"1-07-2023\n", ""},
      {std::string(200, '7'), nullptr},
      // Longer texts would give the local archive a name longer than a file name may be.
      {std::string(201, '7'), ""},
      {std::string(256, '7'), ""},
      {std::string(300, '7'), ""},
      {"../x-07-2023", ""},
      {"21-07\n2023-xx", ""},
      {"21-07-2023?a=b", ""},
      {"21 07 2023 x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.body));
    g_strServerVersionDigits = std::string("000000");
    server_->SetFile(kVersionPath, c.body);
    const std::string expected = c.version ? c.version : c.body;
    EXPECT_EQ(FetchServerVersion(), !expected.empty());
    EXPECT_EQ(g_strServerVersion.Get(), expected);
    if (expected.empty()) {
      EXPECT_EQ(g_strServerVersionDigits.Get(), "000000");
    } else {
      std::string digits = expected;
      std::erase(digits, '-');
      EXPECT_EQ(g_strServerVersionDigits.Get(), digits);
    }
    EXPECT_FALSE(fs::exists(work_->path() / "version.txt"));
  }
  server_->RemoveFile(kVersionPath);
  EXPECT_FALSE(FetchServerVersion());
  EXPECT_EQ(g_strServerVersion.Get(), "");
}

TEST_F(ServerDownloadTest, EachVoiceVariantFetchesItsOwnArchive) {
  PublishModel8Release();
  const std::string base = "http://" + server_->HostAndPort() + "/wp-content/db/";
  const std::pair<int, const char*> variants[] = {
      {0, ""}, {1, "_v2"}, {2, "_m"}, {3, "_mv2"}, {4, "_kz"}};
  for (const auto& [index, suffix] : variants) {
    SCOPED_TRACE(index);
    const ServerPackage package = FetchServerPackage(port_, index);
    ASSERT_EQ(package.status, ServerFetchStatus::kStaged);
    EXPECT_EQ(package.archive_url, base + "21-07-2023/BrisalS_21072023" + suffix + ".zip");
    EXPECT_EQ(g_strArchiveUrl.Get(), package.archive_url);
    EXPECT_EQ(package.package_name, PackageName(index));
    EXPECT_EQ(g_strPackagePath.Get(), (work_->path() / "update" / PackageName(index)).string());
    EXPECT_EQ(testing::ReadFileBytes(g_strPackagePath.Get()).size(), 9u);
    EXPECT_EQ(port_.GetText(IDC_PACKAGE_VOICE), "v01.0" + std::to_string(index));
    EXPECT_EQ(port_.GetText(IDC_PACKAGE_SIG), "v00.04");
    // The archive is saved without the voice suffix and deleted once unpacked.
    EXPECT_FALSE(fs::exists(work_->path() / "BrisalS_21072023.zip"));
  }
  EXPECT_TRUE(port_.Messages().empty());
  for (const auto& request : server_->Requests()) {
    EXPECT_EQ(request.cache_control, "no-cache") << request.path;
  }
}

TEST_F(ServerDownloadTest, FailuresShowTheMessageAndKeepThePackage) {
  g_strPackagePath = std::string("/earlier/package.bin");
  const std::string archive = "/wp-content/db/21-07-2023/BrisalS_21072023.zip";
  testing::RefusingPort refusing;
  struct Case {
    const char* what;
    std::function<void()> arrange;
    ServerFetchStatus status;
  };
  const Case cases[] = {
      {"no version file", [&] { server_->RemoveFile(kVersionPath); },
       ServerFetchStatus::kNoVersion},
      {"server refuses", [&] { SetServerHost("127.0.0.1:" + std::to_string(refusing.port())); },
       ServerFetchStatus::kNoVersion},
      {"archive missing", [&] { server_->RemoveFile(archive); }, ServerFetchStatus::kNoArchive},
      {"archive stalls",
       [&] {
         server_->RemoveFile(archive);
         server_->SetStall(archive, "PK", 5000);
       },
       ServerFetchStatus::kNoArchive},
      {"not a zip", [&] { server_->SetFile(archive, "<html>moved</html>"); },
       ServerFetchStatus::kNoArchive},
      {"no package",
       [&] {
         PublishArchive(archive, {{"readme.txt", "x"}});
       },
       ServerFetchStatus::kNoPackage},
      {"another model's package",
       [&] {
         PublishArchive(archive, {{"Brisal_F0210_V0005_D211231.bin", "x"}});
       },
       ServerFetchStatus::kNoPackage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(SetServerHost(server_->HostAndPort()));
    server_->SetFile(kVersionPath, "21-07-2023");
    PublishArchive(archive, {{PackageName(0), "p"}});
    c.arrange();
    const int before = static_cast<int>(port_.Messages().size());
    const int archive_requests = server_->CountOf(archive);

    const ServerPackage package = FetchServerPackage(port_, 0);
    EXPECT_EQ(package.status, c.status);
    EXPECT_EQ(MessageCodeOf(package.status), c.status == ServerFetchStatus::kNoVersion ? 0 : 1);
    const auto messages = port_.Messages();
    ASSERT_EQ(static_cast<int>(messages.size()), before + 1);
    EXPECT_EQ(messages.back().text, txt::kUpdateManually);
    EXPECT_EQ(g_strPackagePath.Get(), "/earlier/package.bin");
    EXPECT_EQ(port_.GetText(IDC_PACKAGE_FW), "");
    if (c.status == ServerFetchStatus::kNoVersion) {
      EXPECT_EQ(g_strServerVersion.Get(), "");
      EXPECT_EQ(server_->CountOf(archive), archive_requests);  // no archive asked for
    }
    EXPECT_FALSE(fs::exists(work_->path() / "BrisalS_21072023.zip.part"));
  }
}

TEST_F(ServerDownloadTest, AStaleArchiveIsNeverTakenForAFailedDownload) {
  server_->SetFile(kVersionPath, "21-07-2023");
  // An archive of the same name left from an earlier run.
  ASSERT_TRUE(testing::WriteZip((work_->path() / "BrisalS_21072023.zip").string(),
                                {{PackageName(3), "old"}}));
  const ServerPackage package = FetchServerPackage(port_, 0);
  EXPECT_EQ(package.status, ServerFetchStatus::kNoArchive);
  EXPECT_FALSE(fs::exists(work_->path() / "BrisalS_21072023.zip"));
  EXPECT_EQ(g_strPackagePath.Get(), "");
}

TEST_F(ServerDownloadTest, ModelsWithoutServerPackagesAskNothing) {
  PublishModel8Release();
  for (int model : {1, 2, 7}) {
    g_Device.nModel = static_cast<std::int8_t>(model);
    EXPECT_EQ(FetchServerPackage(port_, 0).status, ServerFetchStatus::kNotOffered) << model;
  }
  EXPECT_TRUE(server_->Requests().empty());
  EXPECT_EQ(port_.Messages().size(), 3u);
}

TEST_F(ServerDownloadTest, ASecondClickAfterAFailureAsksTheServerAgain) {
  EXPECT_EQ(FetchServerPackage(port_, 2).status, ServerFetchStatus::kNoVersion);
  PublishModel8Release();
  const ServerPackage package = FetchServerPackage(port_, 2);
  EXPECT_EQ(package.status, ServerFetchStatus::kStaged);
  EXPECT_EQ(package.package_name, PackageName(2));
  EXPECT_EQ(server_->CountOf(kVersionPath), 2);
}

// The tree that velmora-pkg publishes is what the download expects.
TEST_F(ServerDownloadTest, FetchesFromATreeMadeByThePackageTool) {
  if (std::string(VELMORA_PKG_PATH).empty()) GTEST_SKIP() << "velmora-pkg is not built";
  const fs::path out = work_->path() / "pkg";
  const fs::path female = out / "BrisalS_F0300_V0102_D220115_S0004.bin";
  const fs::path male = out / "BrisalS_F0300_V0202_D220115_S0004.bin";
  for (const char* voice : {"0102", "0202"}) {
    const auto r = testing::RunProgram(
        VELMORA_PKG_PATH, {"build", "--model", "8", "--fw-version", "0300", "--voice-version",
                           voice, "--db-version", "220115", "--sig-version", "0004", "--out",
                           out.string(), "--voice-length", "4096", "--db-length", "4096"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  const auto r =
      testing::RunProgram(VELMORA_PKG_PATH, {"publish", "--out", (out / "tree").string(), "--date",
                                             "21-07-2023", female.string(), "2:" + male.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const auto& entry : fs::recursive_directory_iterator(out / "tree")) {
    if (!entry.is_regular_file()) continue;
    server_->SetFile("/" + fs::relative(entry.path(), out / "tree").generic_string(),
                     Slurp(entry.path()));
  }
  for (int variant : {0, 2, 4}) {
    SCOPED_TRACE(variant);
    const ServerPackage package = FetchServerPackage(port_, variant);
    ASSERT_EQ(package.status, ServerFetchStatus::kStaged);
    EXPECT_EQ(port_.GetText(IDC_PACKAGE_VOICE), variant == 2 ? "v02.02" : "v01.02");
    EXPECT_TRUE(Slurp(package.package_path) == Slurp(variant == 2 ? male : female));
  }
}

class ServerButtonTest : public ServerDownloadTest {
 protected:
  void SetUp() override {
    ServerDownloadTest::SetUp();
    for (int i = 0; i < 5; ++i) port_.ListAdd(IDC_VOICE_LIST, txt::kVoiceVariants[i], i);
    port_.ListSelect(IDC_VOICE_LIST, 4);
    for (int id : kButtons) port_.Enable(id, true);
  }

  static constexpr int kButtons[] = {IDC_OPEN_PACKAGE,      IDC_UPLOAD,
                                     IDC_MENU_SETTINGS,     IDC_SERVER_DOWNLOAD,
                                     IDC_VOICE_LIST,        IDC_RADIO_FULL_UPDATE,
                                     IDC_RADIO_MENU,        IDC_RADIO_SOURCE_SERVER,
                                     IDC_RADIO_SOURCE_LOCAL};
};

// The whole road of "Загрузить": a device identified as the scan leaves it,
// the package fetched off the UI thread, then the worker bringing the device
// in line with it.
TEST_F(ServerButtonTest, DownloadsOffTheUiThreadThenTheWorkerUpdatesTheDevice) {
  std::string error;
  const auto spec = sim::ParseSimulateSpec("8", &error);
  ASSERT_TRUE(spec) << error;
  auto device = Attach(0, spec->device);
  ASSERT_EQ(ScanDrivesOnce(), 0);
  ApplyOldHardwareRule();
  g_nDeviceDrive = 0;
  ReadInstalledVersions(nullptr);
  g_nJob = JOB_FIRMWARE;
  port_.ClickRadio(IDC_RADIO_FULL_UPDATE);
  port_.SetChecked(IDC_CHECK_VERIFY, true);
  window_.UpdateData(true);

  // The server's package differs from the device in its voice pack only.
  sim::ComponentVersions versions;
  versions.voice = {0, 1, 0, 4};
  const sim::Package package = sim::BuildPackage(8, versions, spec->device.seed);
  ASSERT_FALSE(package.name.empty());
  server_->SetFile(kVersionPath, "21-07-2023\n");
  PublishArchive("/wp-content/db/21-07-2023/BrisalS_21072023_kz.zip",
                 {{package.name, std::string(package.bytes.begin(), package.bytes.end())}});
  const std::vector<std::uint8_t> old_data = device->Data();

  OnServerDownload(window_);
  WaitServerDownloadIdle();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (g_bWorkerRunning && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_FALSE(g_bWorkerRunning);

  EXPECT_EQ(port_.GetText(IDC_PACKAGE_VOICE), "v01.04");
  EXPECT_EQ(port_.GetText(IDC_RESULT_FW), txt::kSame);
  EXPECT_EQ(port_.GetText(IDC_RESULT_VOICE), txt::kUpdated);
  EXPECT_NE(device->Data(), old_data);
  EXPECT_FALSE(fs::exists(work_->path() / "update"));  // the worker removed the staging folder
  const UpdateSummary summary = LastUpdateSummary();
  EXPECT_FALSE(summary.refused || summary.abandoned);
  EXPECT_EQ(summary.voice, STEP_UPDATED);
  for (const auto& message : port_.Messages()) EXPECT_NE(message.text, txt::kUpdateManually);
  const RecordedStatus status = port_.Status(0);
  EXPECT_NE(std::find(status.positions.begin(), status.positions.end(), 100),
            status.positions.end());
  // The handler neither touches the file field nor marks a local package ready.
  EXPECT_EQ(port_.GetText(IDC_PACKAGE_PATH), "");
  EXPECT_EQ(g_bPackageReady.load(), 0);
}

TEST_F(ServerButtonTest, NothingStartsWhileAWorkerRuns) {
  PublishModel8Release();
  g_bWorkerRunning = true;
  OnServerDownload(window_);
  g_bWorkerRunning = false;
  EXPECT_FALSE(IsServerDownloadRunning());
  EXPECT_TRUE(server_->Requests().empty());
  for (int id : kButtons) EXPECT_TRUE(port_.IsEnabled(id)) << id;
}

TEST_F(ServerButtonTest, ControlsAreLockedWhileTheServerIsSlowAndASecondClickIsIgnored) {
  server_->SetStall(kVersionPath, "", 100);
  SetServerTimeouts(2000, 600000);
  OnServerDownload(window_);
  // The handler has returned while the server still holds the request.
  server_->WaitForRequests(kVersionPath, 1);
  EXPECT_TRUE(IsServerDownloadRunning());
  for (int id : kButtons) EXPECT_FALSE(port_.IsEnabled(id)) << id;
  OnServerDownload(window_);

  server_->ReleaseStalls();
  WaitServerDownloadIdle();
  EXPECT_EQ(server_->CountOf(kVersionPath), 1);
  ASSERT_EQ(port_.Messages().size(), 1u);
  EXPECT_EQ(port_.Messages()[0].text, txt::kUpdateManually);
  for (int id : kButtons) EXPECT_TRUE(port_.IsEnabled(id)) << id;
  EXPECT_EQ(port_.Status(0).text, txt::kReady);
}

}  // namespace
}  // namespace velmora
