// velmora-cli update --server against a real HTTP server on 127.0.0.1 that
// serves the tree velmora-pkg publish lays out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/loopback_http_server.h"
#include "support/test_support.h"

namespace velmora {
namespace {

using testing::RunProgram;
using testing::TempDir;

// Checks the update that fetches its package over HTTP, with each program run as its own process.
// Publish() builds a package, lets velmora-pkg lay out the download tree and copies that tree into
// the loopback server; Update() then points velmora-cli at a host and port. Publish() has to come
// first, because the server offers just the files handed to it. The failure test leaves it out and
// aims at a port from RefusingPort instead.
class UpdateServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(VELMORA_PKG_PATH).empty()) GTEST_SKIP() << "velmora-pkg is not built";
  }

  // Builds a model 8 package, publishes it and serves the tree.
  void Publish() {
    const auto built =
        RunProgram(VELMORA_PKG_PATH,
                   {"build", "--model", "8", "--out", packages_.str(), "--fw-version", "0301",
                    "--voice-version", "0007", "--voice-length", "16384", "--db-length", "20000"});
    ASSERT_EQ(built.exit_code, 0) << built.err;
    std::string package;
    // The last entry wins, whatever its extension, so this relies on the build leaving a single
    // file in the folder.
    for (const auto& e : std::filesystem::directory_iterator(packages_.path())) {
      package = e.path().string();
    }
    const auto published = RunProgram(
        VELMORA_PKG_PATH, {"publish", "--out", tree_.str(), "--date", "21-07-2023", package});
    ASSERT_EQ(published.exit_code, 0) << published.err;
    // Each file's path relative to the tree becomes its URL, so wp-content/db/version.txt is
    // served as "/wp-content/db/version.txt". generic_string() keeps the slashes forward on
    // Windows too.
    for (const auto& e : std::filesystem::recursive_directory_iterator(tree_.path())) {
      if (!e.is_regular_file()) continue;
      const auto bytes = testing::ReadFileBytes(e.path());
      server_.SetFile("/" + std::filesystem::relative(e.path(), tree_.path()).generic_string(),
                      std::string(bytes.begin(), bytes.end()));
    }
  }

  testing::CommandResult Update(const std::string& host) {
    return RunProgram(VELMORA_CLI_PATH,
                      {"--simulate", "8,image=" + image_.str() + "/dev", "--work-dir", work_.str(),
                       "--json", "update", "--server", "--server-host", host});
  }

  TempDir packages_, tree_, image_, work_;
  testing::LoopbackHttpServer server_;
};

TEST_F(UpdateServerTest, DownloadsTheNewestPackageAndWritesIt) {
  Publish();
  const auto result = Update(server_.HostAndPort());
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("\"firmware\":\"Обновлено\""), std::string::npos) << result.out;
  // Exactly one request: zero would mean the version list was never consulted, two that it was
  // fetched again.
  EXPECT_EQ(server_.CountOf("/wp-content/db/version.txt"), 1);
  // The staging folder is gone after the update.
  EXPECT_FALSE(std::filesystem::exists(work_.path() / "update"));
}

TEST_F(UpdateServerTest, NoServerMeansNothingWritten) {
  testing::RefusingPort refusing;
  const auto result = Update("127.0.0.1:" + std::to_string(refusing.port()));
  EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
  EXPECT_NE(result.out.find("Пожалуйста, обновите устройство вручную с сайта!"), std::string::npos)
      << result.out;
  // The empty list matters beside the exit code: a failed job must not claim an area it never
  // wrote.
  EXPECT_NE(result.out.find("\"written\":[]"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace velmora
