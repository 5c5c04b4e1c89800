/*
 * Checks, against real folders and files, where the program chooses to work and how it puts files
 * there. The first tests call the platform functions directly on temporary folders whose mode,
 * owner and links they change beforehand. The InstalledCli tests then run a copied velmora-cli as
 * a child process with a chosen environment, and judge it by its exit code, its error text and the
 * files it leaves. Whatever plays another user hands ownership to uid 65534, which takes root;
 * without root those parts are passed over or skipped.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/new_file.h"
#include "platform/work_folder.h"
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
  // 0775 lets the group write but not the rest of the world, so write permission for the group
  // alone is enough to make a folder count as shared.
  EXPECT_EQ(IsPrivateFolder(dir.str()), Fail("other users may write into it"));
  EXPECT_FALSE(IsPortableFolder(dir.str()));
  ::chmod(dir.str().c_str(), 0700);
  // Giving a folder away takes root, so other users pass over this part and keep the results
  // above. The mode is back at 0700 by now, which leaves the owner as the one possible reason for
  // the refusal.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dir.str().c_str(), 65534, 65534), 0);
    EXPECT_EQ(IsPrivateFolder(dir.str()), Fail("it belongs to another user"));
    ASSERT_EQ(::chown(dir.str().c_str(), 0, 0), 0);
  }
}

TEST(WorkFolder, OverrideIsCreatedPrivateAndRefusedWhenShared) {
  TempDir dir;
  // Neither a nor b exists yet, so the missing parents have to be made along with the folder
  // itself.
  const std::string fresh = dir.str() + "/a/b/work";
  EXPECT_EQ(ResolveWorkFolder(fresh), fresh + "/");
  // Masking with perms::all drops the special bits and leaves the nine permission bits, which must
  // be exactly 0700 whatever umask the test runs under.
  EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms::owner_all);

  const std::string shared = dir.str() + "/shared";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  // 01777 is the mode /tmp usually has. The sticky bit stops users from removing each other's
  // files, but not from creating new ones, so the folder still counts as shared.
  const auto refused = ResolveWorkFolder(shared);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("other users may write into it"), std::string::npos)
      << refused.error();
}

// A link on the way to the work folder is as good as its owner: the user's
// own, or root's, is followed once and the real folder worked in; another
// user's could be pointed elsewhere at any moment and is refused, whether it
// is the folder's name itself, a folder above it or a link a link leads to.
TEST(WorkFolder, LinksOnTheWayCountByTheirOwner) {
  TempDir dir;
  const fs::path real = dir.path() / "real";
  fs::create_directory(real);
  ::chmod(real.c_str(), 0700);
  // The answer is the resolved path, and the temporary folder may itself lie behind a link, so the
  // expected value goes through canonical() too.
  const std::string real_path = fs::canonical(real).string() + "/";
  fs::create_directory_symlink(real, dir.path() / "mine");
  EXPECT_EQ(ResolveWorkFolder((dir.path() / "mine").string()), real_path);
  // With a slash at the end a path lookup goes through the link to the folder behind it, so this
  // spelling is tried separately; the same holds for theirs with a slash below.
  EXPECT_EQ(ResolveWorkFolder((dir.path() / "mine/").string()), real_path);
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play the other user";

  auto link_of_another_user = [&](const fs::path& target, const std::string& name) {
    const fs::path link = dir.path() / name;
    fs::create_directory_symlink(target, link);
    // lchown changes the link itself, where chown would follow it and give away the target. EXPECT
    // is used because the lambda returns a value, and a failing ASSERT returns without one.
    EXPECT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    return link;
  };
  const fs::path theirs = link_of_another_user(real, "theirs");
  // This link leads back to the temporary folder, so above/real reaches the real folder with the
  // foreign link in the middle of the path instead of at its end.
  const fs::path above = link_of_another_user(dir.path(), "above");
  // The first link belongs to root and would be accepted by itself; the refusal has to come from
  // the second one it leads to.
  fs::create_directory_symlink(theirs, dir.path() / "mine-to-theirs");
  struct Case {
    fs::path folder;
    std::string why;
  };
  // The wording tells the cases apart: "it is" when the given name is the foreign link, and the
  // link's own path when it lies further along the way.
  const std::vector<Case> cases{
      {theirs, "it is a symbolic link that belongs to another user"},
      {theirs.string() + "/", "it is a symbolic link that belongs to another user"},
      {above / "real",
       "the symbolic link " + above.string() + " on its way belongs to another user"},
      {dir.path() / "mine-to-theirs",
       "the symbolic link " + theirs.string() + " on its way belongs to another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const auto refused = ResolveWorkFolder(c.folder.string());
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find(c.why), std::string::npos) << refused.error();
  }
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
  // "precious" is 8 bytes. Writing "dump" through the link would have truncated the file to 4.
  EXPECT_EQ(testing::ReadFileBytes(victim).size(), 8u);

  fs::create_symlink(victim, dir.path() / "version.txt.part");
  // CreateNewFile hands back an open stream on the final name, with no Commit step, so the link
  // must already be gone when it returns. Written through, the "x" would leave the victim 1 byte
  // long.
  std::FILE* part = CreateNewFile((dir.path() / "version.txt.part").string());
  ASSERT_NE(part, nullptr);
  std::fputs("x", part);
  std::fclose(part);
  EXPECT_EQ(testing::ReadFileBytes(victim).size(), 8u);

  // Dropped before Commit: the name keeps what it held and no temporary stays.
  {
    NewFile dropped(planted.string());
    EXPECT_TRUE(dropped.Write("zzzz", 4));
  }
  EXPECT_EQ(testing::ReadFileBytes(planted), (std::vector<std::uint8_t>{'d', 'u', 'm', 'p'}));
  // The three entries are victim, TempImageData.bin and version.txt.part; a temporary left behind
  // would be a fourth.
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
    // No --work-dir is passed, so the program has to choose its folder from its own location and
    // the environment.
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
  // With XDG_STATE_HOME unset the state folder falls back to .local/state below HOME. The test
  // made nothing but home itself, so the program creates the rest.
  const fs::path state = fs::path(home) / ".local/state/velmora-updater";
  EXPECT_TRUE(fs::exists(state / "TempImageData.bin"));
  EXPECT_EQ(fs::status(state).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(bin_ / "TempImageData.bin"));

  // Both variables are set here, and XDG_STATE_HOME has to win over HOME.
  r = Run({"XDG_STATE_HOME=" + (dir_.path() / "xdg").string(), "HOME=" + home});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_.path() / "xdg/velmora-updater/TempFwData.bin"));

  // This works because the child does not get HOME from the test's own environment. The checks
  // below make sure that neither the program's folder nor /tmp serves as a fallback.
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
  // Ownership changes last, after root has put the link inside. The xdg folder above stays root's,
  // so the refusal has to come from the state folder itself.
  ASSERT_EQ(::chown((xdg / "velmora-updater").c_str(), 65534, 65534), 0);
  auto r = Run({"XDG_STATE_HOME=" + xdg.string()});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("belongs to another user"), std::string::npos) << r.err;
  EXPECT_EQ(testing::ReadFileBytes(victim).size(), 8u);
}

// $XDG_STATE_HOME a link another user planted, leading to a state folder of
// the user's: the program would write wherever its owner points it next.
TEST_F(InstalledCli, RefusesAStateFolderReachedThroughAnotherUsersLink) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play the other user";
  // The state folder is private and root's own, which leaves the planted link as the one thing to
  // object to.
  const fs::path state = dir_.path() / "state";
  fs::create_directories(state / "velmora-updater");
  ::chmod((state / "velmora-updater").c_str(), 0700);
  const fs::path planted = dir_.path() / "planted";
  fs::create_directory_symlink(state, planted);
  ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);
  auto r = Run({"XDG_STATE_HOME=" + planted.string()});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(
      r.err.find("the symbolic link " + planted.string() + " on its way belongs to another user"),
      std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(state / "velmora-updater/TempFwData.bin"));
}

}  // namespace
}  // namespace velmora
