// The folders the program makes in the work folder (backups, staging, the
// per-drive folders): a symbolic link at such a name is never taken for the
// folder it leads to, with or without a separator at the end of the name.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>

#include "platform/file_search.h"
#include "platform/new_folder.h"
#include "platform/path_join.h"
#include "support/test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A link to an existing folder and one to a missing target are each spelled two ways, which makes
// four passes. The checks after the loop see that no call made anything at the links' far ends.
TEST(OwnFolder, ALinkAtTheNameIsRefusedAndNothingIsMadeThroughIt) {
  if (const std::string why = testing::WhySymlinksCannotBeMade(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directory(elsewhere);
  fs::create_directory_symlink(elsewhere, dir.path() / "to-a-folder");
  fs::create_directory_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  for (const std::string name : {"to-a-folder", "dangling"}) {
    // With a separator at the end, POSIX path lookup follows the link, so code that examined the
    // name as given would see the folder behind it.
    for (const std::string& path :
         {JoinPath(dir.str(), name), JoinPath(dir.str(), name) + kPathSeparator}) {
      SCOPED_TRACE(path);
      EXPECT_EQ(EntryAt(path), EntryKind::kLink);
      EXPECT_FALSE(ListFolder(path));
      EXPECT_EQ(CreateOwnFolder(path), Fail(kLinkInTheWay));
      EXPECT_EQ(EnsureOwnFolder(path), Fail(kLinkInTheWay));
    }
  }
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
}

TEST(OwnFolder, EnsureMakesTheFolderOrKeepsTheUsersOwn) {
  TempDir dir;
  const std::string backups = JoinPath(dir.str(), "backups");
  const auto made = EnsureOwnFolder(backups + kPathSeparator);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(EntryAt(backups), EntryKind::kFolder);
#ifndef _WIN32
  // Mode 0700: only the owner may list, enter or change the folder. The mask drops bits outside
  // the nine permissions, such as set-group-ID, which a new folder can inherit from its parent.
  EXPECT_EQ(fs::status(backups).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
  // A file inside shows that a second call keeps the folder's content instead of making the folder
  // anew.
  std::ofstream(JoinPath(backups, "kept")) << "x";
  EXPECT_EQ(testing::FailureText(EnsureOwnFolder(backups)), "");
  EXPECT_EQ(testing::FailureText(EnsureOwnFolder(backups + kPathSeparator)), "");
  EXPECT_TRUE(fs::exists(JoinPath(backups, "kept")));

  const std::string file = JoinPath(dir.str(), "update");
  std::ofstream(file) << "x";
  EXPECT_EQ(EnsureOwnFolder(file), Fail("a file stands at its name"));
  EXPECT_EQ(CreateOwnFolder(file), Fail("a file stands at its name"));
  // A missing parent is an error, not something to be made on the way.
  const auto deeper = EnsureOwnFolder(JoinPath(JoinPath(dir.str(), "missing"), "deeper"));
  ASSERT_FALSE(deeper);
  EXPECT_FALSE(deeper.error().empty());
#ifndef _WIN32
  // Giving a folder to another user takes root's rights, so an ordinary run leaves this check out.
  if (::geteuid() == 0) {
    const std::string theirs = JoinPath(dir.str(), "drive-3");
    fs::create_directory(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_EQ(EnsureOwnFolder(theirs), Fail("it belongs to another user"));
  }
#endif
}

}  // namespace
}  // namespace velmora
