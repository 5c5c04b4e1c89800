#include "platform/work_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/new_file.h"
#include "support/test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::RunProgramWithEnv;
using testing::TempDir;

TEST(WorkFolder, PortableOnlyWhenPrivateAndNotASystemFolder) {
  TempDir dir;
  EXPECT_TRUE(IsPortableFolder(dir.str() + "/"));
  // Whoever runs an installed copy, it never writes beside itself.
  for (const char* system : {"/usr/bin/", "/usr/local/bin/", "/opt/velmora/", "/bin/"}) {
    EXPECT_FALSE(IsPortableFolder(system)) << system;
  }
  ::chmod(dir.str().c_str(), 0775);
  std::string why;
  EXPECT_FALSE(IsPrivateFolder(dir.str(), &why));
  EXPECT_EQ(why, "other users may write into it");
  EXPECT_FALSE(IsPortableFolder(dir.str()));
  ::chmod(dir.str().c_str(), 0700);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dir.str().c_str(), 65534, 65534), 0);
    EXPECT_FALSE(IsPrivateFolder(dir.str(), &why));
    EXPECT_EQ(why, "it belongs to another user");
    ASSERT_EQ(::chown(dir.str().c_str(), 0, 0), 0);
  }
}

TEST(WorkFolder, OverrideIsCreatedPrivateAndRefusedWhenShared) {
  TempDir dir;
  const std::string fresh = dir.str() + "/a/b/work";
  std::string error;
  EXPECT_EQ(ResolveWorkFolder(fresh, &error), fresh + "/") << error;
  EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms::owner_all);

  const std::string shared = dir.str() + "/shared";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  EXPECT_FALSE(ResolveWorkFolder(shared, &error));
  EXPECT_NE(error.find("other users may write into it"), std::string::npos) << error;
}

TEST(NewFileTest, ReplacesALinkInsteadOfWritingThroughIt) {
  TempDir dir;
  const fs::path victim = dir.path() / "victim";
  std::ofstream(victim) << "precious";
  const fs::path planted = dir.path() / "TempImageData.bin";
  fs::create_symlink(victim, planted);

  NewFile file(planted.string());
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(file.Write("dump", 4));
  ASSERT_TRUE(file.Commit());
  EXPECT_FALSE(fs::is_symlink(planted));
  EXPECT_EQ(testing::ReadFileBytes(planted), (std::vector<std::uint8_t>{'d', 'u', 'm', 'p'}));
  EXPECT_EQ(testing::ReadFileBytes(victim).size(), 8u);

  fs::create_symlink(victim, dir.path() / "version.txt.part");
  std::FILE* part = CreateNewFile((dir.path() / "version.txt.part").string());
  ASSERT_NE(part, nullptr);
  std::fputs("x", part);
  std::fclose(part);
  EXPECT_EQ(testing::ReadFileBytes(victim).size(), 8u);

  // Dropped before Commit: the name keeps what it held and no temporary stays.
  {
    NewFile dropped(planted.string());
    dropped.Write("zzzz", 4);
  }
  EXPECT_EQ(testing::ReadFileBytes(planted), (std::vector<std::uint8_t>{'d', 'u', 'm', 'p'}));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

// An installed copy: the program in a folder that is not its own to write.
class InstalledCli : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = dir_.path() / "bin";
    fs::create_directory(bin_);
    fs::copy_file(VELMORA_CLI_PATH, bin_ / "velmora-cli");
    ::chmod(bin_.c_str(), 0775);  // not private: never the work folder
  }
  testing::CommandResult Run(const std::vector<std::string>& env) {
    return RunProgramWithEnv((bin_ / "velmora-cli").string(), {"--simulate", "8", "info"}, env);
  }
  TempDir dir_;
  fs::path bin_;
};

TEST_F(InstalledCli, UsesThePrivateStateFolderAndRefusesWithoutHome) {
  const std::string home = (dir_.path() / "home").string();
  fs::create_directory(home);
  auto r = Run({"HOME=" + home});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const fs::path state = fs::path(home) / ".local/state/velmora-updater";
  EXPECT_TRUE(fs::exists(state / "TempImageData.bin"));
  EXPECT_EQ(fs::status(state).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(bin_ / "TempImageData.bin"));

  r = Run({"XDG_STATE_HOME=" + (dir_.path() / "xdg").string(), "HOME=" + home});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_.path() / "xdg/velmora-updater/TempFwData.bin"));

  r = Run({"PATH=/usr/bin"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("neither HOME nor XDG_STATE_HOME is set"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(bin_ / "TempFwData.bin"));
  EXPECT_FALSE(fs::exists("/tmp/velmora-updater/TempFwData.bin"));
}

TEST_F(InstalledCli, RefusesAStateFolderPreparedByAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play the other user";
  const fs::path xdg = dir_.path() / "xdg";
  fs::create_directories(xdg / "velmora-updater");
  const fs::path victim = dir_.path() / "victim";
  std::ofstream(victim) << "precious";
  fs::create_symlink(victim, xdg / "velmora-updater/TempImageData.bin");
  ASSERT_EQ(::chown((xdg / "velmora-updater").c_str(), 65534, 65534), 0);
  auto r = Run({"XDG_STATE_HOME=" + xdg.string()});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("belongs to another user"), std::string::npos) << r.err;
  EXPECT_EQ(testing::ReadFileBytes(victim).size(), 8u);
}

}  // namespace
}  // namespace velmora
