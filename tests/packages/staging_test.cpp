// The staging folder: archive entries land inside it whatever their names,
// the package is picked from its top level, and it is removed afterwards.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <random>

#include "packages/archive_entry_name.h"
#include "packages/folder_tree.h"
#include "packages/staging_folder.h"
#include "packages/zip_archive.h"
#include "platform/utf8_path.h"
#include "support/test_support.h"
#include "zip_builder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::WriteZip;
using testing::ZipItem;

TEST(RelativeEntryName, KeepsEveryEntryInsideTheFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.bin", "a.bin"},
      {"pkg/a.bin", "pkg/a.bin"},
      {"pkg\\a.bin", "pkg/a.bin"},
      {"../../a.bin", "a.bin"},
      {"../a.bin", "a.bin"},
      {"..\\a.bin", "a.bin"},
      {"C:\\a.bin", "a.bin"},
      {"C:../a.bin", "a.bin"},
      {"/etc/a.bin", "etc/a.bin"},
      {"\\\\server\\share\\a.bin", "server/share/a.bin"},
      {"pkg/../../a.bin", "a.bin"},
      {"x/..\\y/a.bin", "y/a.bin"},
      {"./a.bin", "a.bin"},
      {"./C:a.bin", "a.bin"},
      {".\\C:\\a.bin", "a.bin"},
      {"pkg//a.bin", "pkg/a.bin"},
      {"pkg/", "pkg/"},
      {"...bin", "...bin"},
      // What the stripping leaves may still step out or name the folder itself.
      {"..", ""},
      {"a/..", ""},
      {"pkg/..", ""},
      {"/", ""},
      {"C:", ""},
      {"", ""},
  };
  for (const auto& [stored, expected] : cases) {
    EXPECT_EQ(RelativeEntryName(stored), expected) << stored;
  }
  // A zero byte ends the path for the system: the name checked would not be the one created.
  for (std::string_view stored : {std::string_view("\0", 1), std::string_view("pkg/a.bin\0", 10),
                                  std::string_view("XXXXXX\0.bin", 11)}) {
    EXPECT_EQ(RelativeEntryName(stored), "") << ::testing::PrintToString(std::string(stored));
  }
}

class StagingTest : public testing::DeviceTest {
 protected:
  fs::path Staging() const { return work_->path() / "update"; }
  // The archive of a model 4 package of version 21-07-2023.
  std::string Archive() const { return LocalArchivePath(Folder(), "Brisal_", "21072023"); }

  // Unpacks the archive into the work folder, keeping where it went.
  bool Unpack() {
    staged_ = UnpackArchive(Archive(), Folder());
    return staged_.has_value();
  }
  // Unpacks an archive made of items and picks the package.
  bool UnpackItems(const std::vector<ZipItem>& items) {
    EXPECT_TRUE(WriteZip(Archive(), items));
    if (!Unpack()) return false;
    picked_ = PickStagedPackage(*staged_).value_or("");
    return true;
  }
  std::string Staged() const { return staged_.value_or(""); }

  std::optional<std::string> staged_;
  std::string picked_;  // the package's name; empty when there is none

  std::vector<std::string> StagedFiles() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(Staging())) {
      const std::string name = fs::relative(entry.path(), Staging()).generic_string();
      if (name != ".velmora-staging") files.push_back(name);  // the program's mark
    }
    std::sort(files.begin(), files.end());
    return files;
  }
};

TEST_F(StagingTest, UnpacksIntoTheStagingFolderAndDeletesTheArchive) {
  EXPECT_EQ(Archive(), (work_->path() / "Brisal_21072023.zip").string());
  ASSERT_TRUE(UnpackItems({{"Brisal_F0210_V0005_D211231.bin", "firmware"}, {"readme.txt", "x"}}));
  EXPECT_EQ(Staged(), Staging().string());
  EXPECT_EQ(picked_, "Brisal_F0210_V0005_D211231.bin");
  EXPECT_EQ(testing::ReadFileBytes(Staging() / "Brisal_F0210_V0005_D211231.bin").size(), 8u);
  EXPECT_FALSE(fs::exists(Archive()));
  // Nothing but the entries: no temporary files left behind.
  EXPECT_EQ(StagedFiles(),
            (std::vector<std::string>{"Brisal_F0210_V0005_D211231.bin", "readme.txt"}));
}

TEST_F(StagingTest, HostileNamesLandInsideTheStagingFolder) {
  ASSERT_TRUE(UnpackItems({{"../../a.bin", "1"},
                           {"../b.bin", "2"},
                           {"C:\\c.bin", "3"},
                           {"/abs/d.bin", "4"},
                           {"pkg/../../../e.bin", "5"},
                           {"..", "6"}}));
  EXPECT_EQ(StagedFiles(),
            (std::vector<std::string>{"a.bin", "abs", "abs/d.bin", "b.bin", "c.bin", "e.bin"}));
  for (const char* name : {"a.bin", "b.bin", "e.bin"}) {
    EXPECT_FALSE(fs::exists(work_->path() / name)) << name;
    EXPECT_FALSE(fs::exists(work_->path().parent_path() / name)) << name;
  }
}

TEST_F(StagingTest, SymbolicLinkEntriesAreNotCreated) {
  const fs::path outside = work_->path() / "outside.bin";
  ASSERT_TRUE(UnpackItems(
      {{"link.bin", outside.string(), true}, {"Brisal_F0210_V0005_D211231.bin", "pkg"}}));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Staging() / "link.bin")));
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_EQ(picked_, "Brisal_F0210_V0005_D211231.bin");
}

TEST_F(StagingTest, PickLooksAtTheTopLevelOnly) {
  ASSERT_TRUE(UnpackItems({{"pkg/Brisal_F0210_V0005_D211231.bin", "pkg"}}));
  EXPECT_TRUE(fs::is_regular_file(Staging() / "pkg" / "Brisal_F0210_V0005_D211231.bin"));
  EXPECT_EQ(picked_, "");
}

TEST_F(StagingTest, PickTakesBinInAnyCaseButNotThumbsDbOrFolders) {
  ASSERT_TRUE(UnpackItems({{"Thumbs.db", "t"}, {"dir.bin/inner.txt", "i"}, {"PKG.BIN", "p"}}));
  EXPECT_EQ(picked_, "PKG.BIN");
}

TEST_F(StagingTest, TwoPackagesTheLastByNameWinsAndLeftOversAreCleared) {
  ASSERT_TRUE(UnpackItems(
      {{"Brisal_F0211_V0005_D211231.bin", "b"}, {"Brisal_F0210_V0005_D211231.bin", "a"}}));
  EXPECT_EQ(picked_, "Brisal_F0211_V0005_D211231.bin");

  // A second download whose update never ran: the first package must not
  // compete with the new one.
  ASSERT_TRUE(UnpackItems({{"Brisal_F0200_V0005_D211231.bin", "c"}}));
  EXPECT_EQ(StagedFiles(), (std::vector<std::string>{"Brisal_F0200_V0005_D211231.bin"}));
  EXPECT_EQ(picked_, "Brisal_F0200_V0005_D211231.bin");
}

TEST_F(StagingTest, AnArchiveWithoutAPackageUnpacksButOffersNone) {
  ASSERT_TRUE(UnpackItems({{"readme.txt", "x"}}));
  EXPECT_FALSE(PickStagedPackage(Staged()));
}

TEST_F(StagingTest, UnreadableArchivesAreRefusedAndNothingIsLeft) {
  // Missing, not a ZIP file, too many entries, too large when unpacked: no
  // archive and no partial folder stays behind.
  EXPECT_FALSE(Unpack());
  EXPECT_FALSE(fs::exists(Staging()));

  testing::WriteFileBytes(Archive(), std::vector<std::uint8_t>(100, 'x'));
  EXPECT_FALSE(Unpack());
  EXPECT_FALSE(fs::exists(Archive()));
  EXPECT_FALSE(fs::exists(Staging()));

  std::vector<ZipItem> many;
  for (std::size_t i = 0; i <= kMaxArchiveEntries; ++i) many.push_back({std::to_string(i), ""});
  EXPECT_FALSE(UnpackItems(many));
  EXPECT_FALSE(fs::exists(Archive()));
  EXPECT_FALSE(fs::exists(Staging()));

  EXPECT_FALSE(UnpackItems({{"Brisal_F0210_V0005_D211231.bin", "small"},
                            {"big.bin", std::string(kMaxArchiveBytes, '\0')}}));
  EXPECT_FALSE(fs::exists(Staging()));
}

TEST_F(StagingTest, TheUsersOwnUpdateFolderIsNeverTouched) {
  // A folder "update" the user keeps packages in is not the program's.
  fs::create_directory(Staging());
  testing::WriteFileBytes(Staging() / "Brisal_F0100_V0001_D200101.bin", {1, 2, 3});
  ASSERT_TRUE(UnpackItems({{"Brisal_F0210_V0005_D211231.bin", "firmware"}}));
  const std::string staged = Staged();
  EXPECT_NE(staged, Staging().string());
  EXPECT_EQ(fs::path(staged).parent_path(), work_->path());
  EXPECT_TRUE(fs::exists(fs::path(staged) / "Brisal_F0210_V0005_D211231.bin"));
  RemoveStagingFolder(staged);
  EXPECT_FALSE(fs::exists(staged));
  // Without the program's mark nothing is removed, even when asked.
  RemoveStagingFolder(Staging().string());
  EXPECT_TRUE(fs::exists(Staging() / "Brisal_F0100_V0001_D200101.bin"));

  // A left-over of an earlier download of ours is cleared and used again.
  fs::remove_all(Staging());
  ASSERT_TRUE(UnpackItems({{"Brisal_F0100_V0005_D211231.bin", "old"}}));
  ASSERT_TRUE(UnpackItems({{"Brisal_F0210_V0005_D211231.bin", "new"}}));
  EXPECT_EQ(Staged(), Staging().string());
  EXPECT_EQ(StagedFiles(), (std::vector<std::string>{"Brisal_F0210_V0005_D211231.bin"}));
}

// A work folder whose path is Cyrillic with blanks: the package lands in its
// "update" and nowhere else, and goes with it.
TEST(StagingFolder, UnpacksIntoAWorkFolderNamedInCyrillic) {
  testing::TempDir base;
  const fs::path work = base.path() / Utf8Path("Рабочая папка Кирилла");
  fs::create_directory(work);
  const std::string folder = Utf8Text(work / "");
  const std::string archive = LocalArchivePath(folder, "Brisal_", "21072023");
  ASSERT_TRUE(WriteZip(archive, {{"Brisal_F0210_V0005_D211231.bin", "firmware"},
                                 {"Папка/Файл.txt", "text"}}));
  const auto staged = UnpackArchive(archive, folder);
  ASSERT_TRUE(staged);
  EXPECT_EQ(*staged, Utf8Text(work / "update"));
  EXPECT_EQ(PickStagedPackage(*staged).value_or(""), "Brisal_F0210_V0005_D211231.bin");
  EXPECT_EQ(testing::ReadFileBytes(work / "update" / "Brisal_F0210_V0005_D211231.bin").size(), 8u);
  EXPECT_TRUE(fs::is_regular_file(work / "update" / Utf8Path("Папка/Файл.txt")));
  EXPECT_FALSE(fs::exists(Utf8Path(archive)));
  RemoveStagingFolder(*staged);
  // Nothing beside the work folder, nothing left in it.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(base.path())) {
    names.push_back(Utf8Text(entry.path().filename()));
  }
  EXPECT_EQ(names, std::vector<std::string>{"Рабочая папка Кирилла"});
  EXPECT_TRUE(fs::is_empty(work));
}

// Windows takes "a/.. " for "a/..", and "x." for "x": entries so named are
// made, but by their plain paths neither listed nor removed as themselves.
// The staging folder goes whole all the same, and the next download takes it
// again rather than making a folder beside it.
TEST_F(StagingTest, EntriesWhoseNamesEndInBlanksOrDotsGoWithTheFolder) {
  const std::vector<ZipItem> hostile = {{"a/.. /.. /x.bin", "1"},
                                        {"b. /c./d.bin", "2"},
                                        {"e  /f.bin ", "3"},
                                        {"g../h.bin.", "4"},
                                        {"Brisal_F0210_V0005_D211231.bin", "p"}};
  ASSERT_TRUE(UnpackItems(hostile));
  ASSERT_EQ(Staged(), Staging().string());
  EXPECT_EQ(picked_, "Brisal_F0210_V0005_D211231.bin");
  EXPECT_GT(StagedFiles().size(), 1u);
  RemoveStagingFolder(Staged());
  EXPECT_FALSE(fs::exists(fs::symlink_status(Staging())));

  // A left-over of such a download (the program ended before removing it).
  ASSERT_TRUE(UnpackItems(hostile));
  ASSERT_TRUE(UnpackItems({{"Brisal_F0211_V0005_D211231.bin", "q"}}));
  EXPECT_EQ(Staged(), Staging().string());
  EXPECT_EQ(StagedFiles(), std::vector<std::string>{"Brisal_F0211_V0005_D211231.bin"});
  RemoveStagingFolder(Staged());
  // Nothing of the download is left: no folder and no sibling made beside it.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(work_->path())) {
    const std::string name = entry.path().filename().string();
    if (name != "sessions") left.push_back(name);  // the fixture's device session
  }
  EXPECT_EQ(left, std::vector<std::string>{});
}

TEST_F(StagingTest, AStagingFolderThatIsALinkIsRefused) {
  if (const std::string why = testing::WhySymlinksCannotBeMade(); !why.empty()) GTEST_SKIP() << why;
  testing::TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), Staging());
  EXPECT_FALSE(UnpackItems({{"Brisal_F0210_V0005_D211231.bin", "firmware"}}));
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_TRUE(fs::is_symlink(Staging()));
  EXPECT_FALSE(fs::exists(Archive()));
}

TEST_F(StagingTest, DamagedEntryLeavesNoHalfFile) {
  std::mt19937 random(42);  // incompressible, so the damage hits the entry's data
  std::string noise;
  for (int i = 0; i < 200000; ++i) noise += static_cast<char>(random());
  ASSERT_TRUE(WriteZip(Archive(), {{"Brisal_F0210_V0005_D211231.bin", noise}, {"ok.txt", "fine"}}));
  // Damage the middle of the first entry's compressed data.
  auto bytes = testing::ReadFileBytes(Archive());
  ASSERT_GT(bytes.size(), 100000u);
  for (std::size_t i = 2000; i < 2100; ++i) bytes[i] ^= 0x5A;
  testing::WriteFileBytes(Archive(), bytes);

  EXPECT_TRUE(Unpack());
  EXPECT_EQ(StagedFiles(), (std::vector<std::string>{"ok.txt"}));
  EXPECT_FALSE(PickStagedPackage(Staged()));
}

#ifdef _WIN32
// Makes a file impossible to delete: on Windows a file that someone holds
// open without allowing deletion cannot be deleted, by anyone.
class Undeletable {
 public:
  explicit Undeletable(const fs::path& file)
      : handle_(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr)) {}
  ~Undeletable() {
    if (ok()) CloseHandle(handle_);
  }
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};
#else
// Makes a file impossible to delete: immutable when running as root (which
// ignores permissions), otherwise by taking the write right of its folder.
class Undeletable {
 public:
  explicit Undeletable(const fs::path& file) : file_(file) {
    if (::geteuid() != 0) {
      fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
      ok_ = true;
      return;
    }
    ok_ = SetImmutable(true);
  }
  ~Undeletable() {
    if (::geteuid() == 0 && ok_) SetImmutable(false);
  }
  bool ok() const { return ok_; }

 private:
  bool SetImmutable(bool on) {
    const int fd = ::open(file_.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }
  fs::path file_;
  bool ok_ = false;
};
#endif

TEST(DeleteFolderTree, RemovesEverythingButNeverFollowsLinks) {
  testing::TempDir temp;
  const fs::path tree = temp.path() / "update";
  const fs::path outside = temp.path() / "keep";
  fs::create_directories(tree / "sub" / "deeper");
  fs::create_directories(outside);
  std::ofstream(outside / "precious.bin") << "x";
  std::ofstream(tree / "a.bin") << "a";
  std::ofstream(tree / "sub" / "b.bin") << "b";
  std::ofstream(tree / "sub" / "deeper" / "c.bin") << "c";
  const std::string no_links = testing::WhySymlinksCannotBeMade();
  if (no_links.empty()) fs::create_directory_symlink(outside, tree / "sub" / "link-to-keep");
  fs::permissions(tree / "a.bin", fs::perms::owner_read);  // read-only files go too

  EXPECT_TRUE(DeleteFolderTree(tree.string()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_TRUE(fs::exists(outside / "precious.bin"));
  EXPECT_FALSE(DeleteFolderTree(tree.string()));  // gone: nothing to remove
  if (!no_links.empty()) GTEST_SKIP() << "the tree had no link to leave alone: " << no_links;
}

TEST(DeleteFolderTree, AnUndeletableEntryKeepsItsFoldersButNotTheRest) {
  testing::TempDir temp;
  const fs::path tree = temp.path() / "update";
  fs::create_directories(tree / "locked");
  fs::create_directories(tree / "other");
  std::ofstream(tree / "a.bin") << "a";
  std::ofstream(tree / "other" / "b.bin") << "b";
  std::ofstream(tree / "locked" / "stuck.bin") << "s";
  std::ofstream(tree / "z.bin") << "z";
  {
    Undeletable stuck(tree / "locked" / "stuck.bin");
    if (!stuck.ok()) GTEST_SKIP() << "cannot make a file undeletable here";
    EXPECT_FALSE(DeleteFolderTree(tree.string()));
    EXPECT_TRUE(fs::exists(tree / "locked" / "stuck.bin"));
  }
  EXPECT_FALSE(fs::exists(tree / "a.bin"));
  EXPECT_FALSE(fs::exists(tree / "other"));
  EXPECT_FALSE(fs::exists(tree / "z.bin"));
}

}  // namespace
}  // namespace velmora
