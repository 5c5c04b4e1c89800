// The server download against a real HTTP server on 127.0.0.1: the version
// text, the archive names per voice variant, the failures the user is told
// about, and the window's "Загрузить" running off the UI thread.
#include "packages/server_download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "packages/package_versions.h"
#include "packages/server_version.h"
#include "packages/staging_folder.h"
#include "platform/program_settings.h"
#include "support/loopback_http_server.h"
#include "support/test_support.h"
#include "zip_builder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::ZipItem;

constexpr const char* kVersionPath = "/wp-content/db/version.txt";

// Returns the file's bytes unchanged, zeros included. file_size throws for a missing file, which
// fails the test instead of giving an empty text.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(fs::file_size(path), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Gives a test its own HTTP server and work folder. A test publishes files under URL paths, calls
// Fetch or FetchVersion, and then checks the result, what is left in the work folder and which
// requests reached the server. base_ and options_ are shared by the fetches of one test, so a
// changed host stays in force until UseHost is called again.
class ServerDownloadTest : public testing::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    server_ = std::make_unique<testing::LoopbackHttpServer>();
    UseHost(server_->HostAndPort());
    options_.connect_timeout_ms = 2000;
    // Short, so that the case with a stalled archive ends soon; the server there holds back for
    // 5000 ms.
    options_.stall_timeout_ms = 300;
  }
  void TearDown() override {
    // The server goes first, in reverse order of SetUp.
    server_.reset();
    DeviceTest::TearDown();
  }

  void UseHost(const std::string& host) {
    // ServerBase answers a host it does not take with an empty text, and a fetch from that would
    // fail for the wrong reason.
    base_ = ServerBase(ProgramSettings(), host);
    ASSERT_FALSE(base_.empty()) << host;
  }
  // What the download button asks for, for a model and a voice variant.
  ServerPackage Fetch(int voice_item_data, int model = 8) {
    ServerRequest request;
    request.model = model;
    request.voice_item_data = voice_item_data;
    request.base = base_;
    request.work_folder = Folder();
    request.options = options_;
    return DownloadServerPackage(request);
  }
  std::optional<ServerVersion> FetchVersion() {
    return FetchServerVersion(base_, Folder(), options_);
  }
  static std::string VoiceOf(const ServerPackage& package) {
    // The voice version is read from the package's name and not from its content. The model is
    // fixed at 8, so this fits just model 8 packages.
    return ReadPackageVersions(8, package.package_name).voice;
  }

  void PublishArchive(const std::string& url_path, const std::vector<ZipItem>& items) {
    // The helper file's name differs from the archive names that the tests look for in the work
    // folder, so it cannot be taken for something the download left there.
    server_->SetFile(url_path, testing::ZipBytes((work_->path() / "scratch.zip").string(), items));
  }

  // Version 21-07-2023 with one archive per voice variant of model 8; the
  // package of variant i carries voice version 01.0i.
  void PublishModel8Release() {
    server_->SetFile(kVersionPath, "21-07-2023");
    // The position in this list is the voice variant, so the order must match what GetVoiceSuffix
    // returns for 0 to 4.
    const char* suffixes[] = {"", "_v2", "_m", "_mv2", "_kz"};
    // The second entry in each archive checks that unpacking picks out the package and is not
    // confused by other files.
    for (int i = 0; i < 5; ++i) {
      PublishArchive(
          std::string("/wp-content/db/21-07-2023/BrisalS_21072023") + suffixes[i] + ".zip",
          {{PackageName(i), "package " + std::to_string(i)}, {"Thumbs.db", "t"}});
    }
  }
  static std::string PackageName(int variant) {
    // The variant becomes the last digit of the voice version: 3 gives V0103, read back as v01.03.
    // This works for one digit, as a longer number would break the four-digit field.
    return "BrisalS_F0300_V010" + std::to_string(variant) + "_D220115_S0004.bin";
  }

  std::unique_ptr<testing::LoopbackHttpServer> server_;
  std::string base_;
  HttpOptions options_;
};

TEST(GetVoiceSuffix, MapsTheLowByteOfTheItemData) {
  // Just the low byte counts: 0x101 has the low byte 1 and gives "_v2", while -1 has 255, which
  // has no suffix of its own.
  const std::pair<int, const char*> cases[] = {{0, ""},    {1, "_v2"}, {2, "_m"}, {3, "_mv2"},
                                               {4, "_kz"}, {5, ""},    {-1, ""},  {0x101, "_v2"}};
  for (const auto& [data, suffix] : cases) EXPECT_EQ(GetVoiceSuffix(data), suffix) << data;
}

TEST(ServerHost, OnlyAPlainHostAndPortIsTaken) {
  for (const char* good : {"www.velmora.ru", "127.0.0.1:8080", "localhost", "[::1]:80", "a-b.c"}) {
    EXPECT_TRUE(IsValidServerHost(good)) << good;
  }
  // A path, a user part, a query or a blank would change the address built around the host. Ports
  // run from 1 to 65535, and an IPv6 address needs both brackets with something between them.
  for (const char* bad : {"", "host/path", "user@host", "host:0", "host:65536", "host:", ":80",
                          "-host", "ho st", "host?x", "[::1", "[]:80", "host:80:80"}) {
    EXPECT_FALSE(IsValidServerHost(bad)) << bad;
  }
  ProgramSettings settings;
  settings.server_scheme = "https";
  // The scheme comes from the settings and the host from the argument; the folder on the server is
  // fixed.
  EXPECT_EQ(ServerBase(settings, "example.org:8443"), "https://example.org:8443/wp-content/db/");
  EXPECT_EQ(ServerBase(settings, "evil.org/x?"), "") << "no usable server at all";
}

TEST_F(ServerDownloadTest, VersionTextMustBeAPlainNameOf10To200Characters) {
  struct Case {
    std::string body;
    const char* version;  // empty: no version
  };
  // Blanks and line ends are cut from the end before the length is judged: "1-07-2023" with a line
  // feed has 10 bytes but counts as 9 and is refused. A zero byte ends the text, and that row
  // gives its length of 15 because the string would otherwise stop there. Letters, digits, dots,
  // underscores and hyphens pass; slashes, question marks and blanks or line ends inside the text
  // do not, since the text becomes part of a URL and a file name.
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
    server_->SetFile(kVersionPath, c.body);
    // A null version stands for the body itself, which spares repeating the 200 characters; an
    // empty one means that no version may come back.
    const std::string expected = c.version ? c.version : c.body;
    const auto version = FetchVersion();
    EXPECT_EQ(version.has_value(), !expected.empty());
    if (version) {
      EXPECT_EQ(version->text, expected);
      // The short form drops the hyphens and nothing else: 21-07-2023 becomes 21072023, but
      // v1.2_rc-007 becomes v1.2_rc007, so it is not limited to digits.
      std::string digits = expected;
      std::erase(digits, '-');
      EXPECT_EQ(version->digits, digits);
    }
    // The downloaded text must be gone from the work folder whether it was accepted or not.
    EXPECT_FALSE(fs::exists(work_->path() / "version.txt"));
  }
  server_->RemoveFile(kVersionPath);
  EXPECT_FALSE(FetchVersion());
}

TEST_F(ServerDownloadTest, EachVoiceVariantFetchesItsOwnArchive) {
  PublishModel8Release();
  const std::string base = "http://" + server_->HostAndPort() + "/wp-content/db/";
  const std::pair<int, const char*> variants[] = {
      {0, ""}, {1, "_v2"}, {2, "_m"}, {3, "_mv2"}, {4, "_kz"}};
  for (const auto& [index, suffix] : variants) {
    SCOPED_TRACE(index);
    const ServerPackage package = Fetch(index);
    // Fatal, because the checks below read the unpacked file, which exists just after a staged
    // download.
    ASSERT_EQ(package.status, ServerFetchStatus::kStaged);
    // The folder in the URL keeps the version's hyphens while the archive's name uses the form
    // without them.
    EXPECT_EQ(package.archive_url, base + "21-07-2023/BrisalS_21072023" + suffix + ".zip");
    EXPECT_EQ(package.version, "21-07-2023");
    EXPECT_EQ(package.digits, "21072023");
    EXPECT_EQ(package.package_name, PackageName(index));
    EXPECT_EQ(package.staging_folder, (work_->path() / "update").string());
    EXPECT_EQ(package.package_path, (work_->path() / "update" / PackageName(index)).string());
    // "package 0" to "package 4" are 9 bytes long, while the other file in the archive has 1 byte.
    EXPECT_EQ(testing::ReadFileBytes(package.package_path).size(), 9u);
    EXPECT_EQ(VoiceOf(package), "v01.0" + std::to_string(index));
    // The archive is saved without the voice suffix and deleted once unpacked.
    EXPECT_FALSE(fs::exists(work_->path() / "BrisalS_21072023.zip"));
  }
  // Covers the version text as well as the archives, so a cache in between cannot answer with an
  // old release.
  for (const auto& request : server_->Requests()) {
    EXPECT_EQ(request.cache_control, "no-cache") << request.path;
  }
}

TEST_F(ServerDownloadTest, FailuresAreToldApartAndLeaveNothingBehind) {
  const std::string archive = "/wp-content/db/21-07-2023/BrisalS_21072023.zip";
  // Lives as long as the table, because the arrange step that uses it captures it by reference and
  // runs later in the loop.
  testing::RefusingPort refusing;
  struct Case {
    const char* what;
    std::function<void()> arrange;
    ServerFetchStatus status;
  };
  const Case cases[] = {
      {"no version file", [&] { server_->RemoveFile(kVersionPath); },
       ServerFetchStatus::kNoVersion},
      {"server refuses", [&] { UseHost("127.0.0.1:" + std::to_string(refusing.port())); },
       ServerFetchStatus::kNoVersion},
      {"archive missing", [&] { server_->RemoveFile(archive); }, ServerFetchStatus::kNoArchive},
      {"archive stalls",
       [&] {
         // The server starts the archive and then falls silent for much longer than the stall
         // limit of 300 ms, so the client has to give up by itself.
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
         // The archive is sound and holds a package, but its name belongs to another model than
         // the 8 asked for.
         PublishArchive(archive, {{"Brisal_F0210_V0005_D211231.bin", "x"}});
       },
       ServerFetchStatus::kNoPackage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case starts from a complete release that would download, and arrange then breaks one
    // thing. The host must be set again because the refusing case leaves base_ pointing at its
    // port.
    UseHost(server_->HostAndPort());
    server_->SetFile(kVersionPath, "21-07-2023");
    PublishArchive(archive, {{PackageName(0), "p"}});
    c.arrange();
    // The server's counts run on through the cases, so a case is judged by the difference and the
    // count is taken just before its fetch.
    const int archive_requests = server_->CountOf(archive);

    const ServerPackage package = Fetch(0);
    EXPECT_EQ(package.status, c.status);
    // The message code is coarser than the status: a missing archive and a missing package both
    // give 1, and just the missing version gives 0.
    EXPECT_EQ(MessageCodeOf(package.status), c.status == ServerFetchStatus::kNoVersion ? 0 : 1);
    EXPECT_EQ(package.package_path, "");
    if (c.status == ServerFetchStatus::kNoVersion) {
      EXPECT_EQ(package.version, "");
      EXPECT_EQ(server_->CountOf(archive), archive_requests);  // no archive asked for
    }
    // Neither a partly loaded file, nor a complete one that was no use, nor the unpacking folder
    // may remain.
    EXPECT_FALSE(fs::exists(work_->path() / "BrisalS_21072023.zip.part"));
    EXPECT_FALSE(fs::exists(work_->path() / "BrisalS_21072023.zip"));
    EXPECT_FALSE(fs::exists(work_->path() / "update"));
  }
}

TEST_F(ServerDownloadTest, AStaleArchiveIsNeverTakenForAFailedDownload) {
  server_->SetFile(kVersionPath, "21-07-2023");
  // An archive of the same name left from an earlier run.
  ASSERT_TRUE(testing::WriteZip((work_->path() / "BrisalS_21072023.zip").string(),
                                {{PackageName(3), "old"}}));
  // The server has a version but no archive. The old file holds a package that model 8 would
  // accept, so unpacking it would look like success with voice variant 3 instead of 0. It has to
  // be gone afterwards, too.
  const ServerPackage package = Fetch(0);
  EXPECT_EQ(package.status, ServerFetchStatus::kNoArchive);
  EXPECT_FALSE(fs::exists(work_->path() / "BrisalS_21072023.zip"));
  EXPECT_EQ(package.package_path, "");
}

TEST_F(ServerDownloadTest, ModelsWithoutServerPackagesAskNothing) {
  PublishModel8Release();
  for (int model : {1, 2, 7}) {
    EXPECT_EQ(Fetch(0, model).status, ServerFetchStatus::kNotOffered) << model;
  }
  // The model is judged before the network is used, so not even the version text is asked for,
  // although a release is there.
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(ServerDownloadTest, ASecondClickAfterAFailureAsksTheServerAgain) {
  EXPECT_EQ(Fetch(2).status, ServerFetchStatus::kNoVersion);
  PublishModel8Release();
  const ServerPackage package = Fetch(2);
  EXPECT_EQ(package.status, ServerFetchStatus::kStaged);
  EXPECT_EQ(package.package_name, PackageName(2));
  // One request per click: the failed one is not remembered, and the second does not skip the
  // version text.
  EXPECT_EQ(server_->CountOf(kVersionPath), 2);
}

// The tree that velmora-pkg publishes is what the download expects.
TEST_F(ServerDownloadTest, FetchesFromATreeMadeByThePackageTool) {
  if (std::string(VELMORA_PKG_PATH).empty()) GTEST_SKIP() << "velmora-pkg is not built";
  const fs::path out = work_->path() / "pkg";
  const fs::path female = out / "BrisalS_F0300_V0102_D220115_S0004.bin";
  const fs::path male = out / "BrisalS_F0300_V0202_D220115_S0004.bin";
  // Builds two packages that differ in their voice version alone, so the version tells below which
  // one was fetched. The names the tool gives them must match the two paths above.
  for (const char* voice : {"0102", "0202"}) {
    const auto r = testing::RunProgram(
        VELMORA_PKG_PATH, {"build", "--model", "8", "--fw-version", "0300", "--voice-version",
                           voice, "--db-version", "220115", "--sig-version", "0004", "--out",
                           out.string(), "--voice-length", "4096", "--db-length", "4096"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  // The prefix "2:" assigns the second package to voice variant 2. The first has no prefix and
  // serves variants 0 and 4 in the loop below.
  const auto r =
      testing::RunProgram(VELMORA_PKG_PATH, {"publish", "--out", (out / "tree").string(), "--date",
                                             "21-07-2023", female.string(), "2:" + male.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const auto& entry : fs::recursive_directory_iterator(out / "tree")) {
    if (!entry.is_regular_file()) continue;
    // The path inside the tree becomes the URL path; generic_string gives forward slashes on
    // Windows as well.
    server_->SetFile("/" + fs::relative(entry.path(), out / "tree").generic_string(),
                     Slurp(entry.path()));
  }
  for (int variant : {0, 2, 4}) {
    SCOPED_TRACE(variant);
    const ServerPackage package = Fetch(variant);
    ASSERT_EQ(package.status, ServerFetchStatus::kStaged);
    EXPECT_EQ(VoiceOf(package), variant == 2 ? "v02.02" : "v01.02");
    // Compared inside EXPECT_TRUE so that a failure does not print the whole binary content, as
    // EXPECT_EQ would.
    EXPECT_TRUE(Slurp(package.package_path) == Slurp(variant == 2 ? male : female));
  }
}

}  // namespace
}  // namespace velmora
