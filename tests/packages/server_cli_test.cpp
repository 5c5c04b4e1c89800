// velmora-cli update --server against a loopback server and a virtual device.
#include <gtest/gtest.h>

#include "res/texts.h"
#include "sim/package_builder.h"
#include "support/loopback_http_server.h"
#include "support/test_support.h"
#include "zip_builder.h"

namespace velmora {
namespace {

TEST(ServerCli, FetchesTheChosenVariantAndUpdatesTheDevice) {
  testing::TempDir work;
  testing::LoopbackHttpServer server;
  sim::ComponentVersions versions;
  versions.voice = {0, 2, 0, 2};
  const sim::Package package = sim::BuildPackage(8, versions, 1);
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

}  // namespace
}  // namespace velmora
