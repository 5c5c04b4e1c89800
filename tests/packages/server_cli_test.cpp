// velmora-cli update --server against a loopback server and a virtual device.
#include <gtest/gtest.h>

#include "res/texts.h"
#include "packaging/package_builder.h"
#include "support/loopback_http_server.h"
#include "support/test_support.h"
#include "zip_builder.h"

namespace velmora {
namespace {

TEST(ServerCli, FetchesTheChosenVariantAndUpdatesTheDevice) {
  testing::TempDir work;
  testing::LoopbackHttpServer server;
  packaging::ComponentVersions versions;
  versions.voice = {0, 2, 0, 2};
  const packaging::Package package = packaging::BuildPackage(8, versions, 1);
  ASSERT_FALSE(package.name.empty());
  server.SetFile("/wp-content/db/version.txt", "21-07-2023\r\n");
  server.SetFile(
      "/wp-content/db/21-07-2023/BrisalS_21072023_m.zip",
      testing::ZipBytes((work.path() / "scratch.zip").string(),
                        {{package.name, std::string(package.bytes.begin(), package.bytes.end())}}));

  const auto r = testing::RunProgram(
      VELMORA_CLI_PATH, {"--work-dir", work.str(), "--simulate", "8", "update", "--server",
                         "--voice", "2", "--server-host", server.HostAndPort()});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(std::string("Voice:     ") + std::string(txt::kUpdated)), std::string::npos)
      << r.out;
  EXPECT_EQ(server.CountOf("/wp-content/db/21-07-2023/BrisalS_21072023_m.zip"), 1);
  EXPECT_FALSE(std::filesystem::exists(work.path() / "update"));

  // Without a version on the server the device is left alone.
  server.RemoveFile("/wp-content/db/version.txt");
  const auto none =
      testing::RunProgram(VELMORA_CLI_PATH, {"--work-dir", work.str(), "--simulate", "8", "update",
                                             "--server", "--server-host", server.HostAndPort()});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE((none.out + none.err).find(txt::kUpdateManually), std::string::npos) << none.out;
}

// The variant is the model's first unless asked for, as in the window's
// list; a variant the model does not offer is a usage error naming those it does.
TEST(ServerCli, VoiceVariantIsOneTheModelOffers) {
  testing::TempDir work;
  testing::LoopbackHttpServer server;
  server.SetFile("/wp-content/db/version.txt", "21-07-2023");
  // Model 5 offers variants 1 and 3 only: the default asks for "_v2".
  auto r =
      testing::RunProgram(VELMORA_CLI_PATH, {"--work-dir", work.str(), "--simulate", "5", "update",
                                             "--server", "--server-host", server.HostAndPort()});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;  // no archive there
  EXPECT_EQ(server.CountOf("/wp-content/db/21-07-2023/BrisalGS_21072023_v2.zip"), 1);

  const struct {
    const char* model;
    const char* voice;
    const char* offered;
  } refused[] = {{"6", "2", "it offers 0 (женский голос)\n"},
                 {"5", "0", "it offers 1 (женский урезанный голос), 3 (мужской урезанный голос)"}};
  for (const auto& c : refused) {
    r = testing::RunProgram(VELMORA_CLI_PATH,
                            {"--work-dir", work.str(), "--simulate", c.model, "update", "--server",
                             "--voice", c.voice, "--server-host", server.HostAndPort()});
    EXPECT_EQ(r.exit_code, 64) << r.err;
    EXPECT_NE(r.err.find(c.offered), std::string::npos) << r.err;
  }
  EXPECT_EQ(server.Requests().size(), 2u) << "a refused variant asks the server nothing";
}

// After a refused archive nothing of it stays in the work folder.
TEST(ServerCli, ARefusedPackageLeavesNothingBehind) {
  testing::TempDir work;
  testing::LoopbackHttpServer server;
  server.SetFile("/wp-content/db/version.txt", "21-07-2023");
  server.SetFile("/wp-content/db/21-07-2023/BrisalS_21072023.zip",
                 testing::ZipBytes((work.path() / "scratch.zip").string(),
                                   {{"Something_else.bin", "not a package"}}));
  std::filesystem::remove(work.path() / "scratch.zip");
  const auto r =
      testing::RunProgram(VELMORA_CLI_PATH, {"--work-dir", work.str(), "--simulate", "8", "update",
                                             "--server", "--server-host", server.HostAndPort()});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  for (const auto& entry : std::filesystem::directory_iterator(work.path())) {
    const std::string name = entry.path().filename().string();
    // The sessions' folder stays for the next program; the run's own went with it.
    EXPECT_TRUE(name == "sessions" && std::filesystem::is_empty(entry.path())) << name;
  }
}

}  // namespace
}  // namespace velmora
