// The work folder and new files on Windows: a portable copy works beside
// itself, an installed one in %LOCALAPPDATA%\velmora-updater, and a file is
// always made new rather than written through what stood at its name.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/new_file.h"
#include "platform/work_folder.h"
#include "support/test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::RunProgramWithEnv;
using testing::TempDir;

// A folder of its own below `base` (Program Files, say), removed at the end.
class FolderBelow {
 public:
  explicit FolderBelow(const fs::path& base) {
    std::random_device random;
    path_ = base / ("velmora-test-" + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~FolderBelow() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

fs::path ProgramFiles() {
  const char* folder = std::getenv("ProgramFiles");
  return folder ? fs::path(folder) : fs::path("C:\\Program Files");
}

TEST(WorkFolder, PortableOnlyWhenWritableAndNotBelowProgramFilesOrWindows) {
  TempDir dir;
  EXPECT_TRUE(IsPortableFolder(dir.str() + "\\"));
  EXPECT_TRUE(IsPortableFolder(dir.str()));

  // An installed copy never writes beside itself, even where it could (an
  // administrator may write into Program Files); names differ in case only.
  const FolderBelow installed(ProgramFiles());
  std::string upper = installed.path().string();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const char* root = std::getenv("SystemRoot");
  ASSERT_NE(root, nullptr);
  for (const std::string& folder :
       {installed.path().string() + "\\", upper, std::string(root) + "\\System32\\"}) {
    EXPECT_FALSE(IsPortableFolder(folder)) << folder;
  }

  const fs::path file = dir.path() / "a-file";
  std::ofstream(file) << "x";
  EXPECT_EQ(IsPrivateFolder(file.string()), Fail("not a folder"));
  EXPECT_FALSE(IsPortableFolder(file.string()));
  EXPECT_FALSE(IsPortableFolder((dir.path() / "missing").string()));
}

TEST(WorkFolder, OverrideIsCreatedAndEndsInABackslash) {
  TempDir dir;
  const fs::path fresh = dir.path() / "a" / "b" / "work";
  EXPECT_EQ(ResolveWorkFolder(fresh.string()), fresh.string() + "\\");
  EXPECT_TRUE(fs::is_directory(fresh));

  // Forward slashes are Windows paths too; the answer is the full path.
  EXPECT_EQ(ResolveWorkFolder(dir.path().generic_string() + "/a/"),
            (dir.path() / "a").string() + "\\");

  const fs::path file = dir.path() / "a-file";
  std::ofstream(file) << "x";
  const auto refused = ResolveWorkFolder(file.string());
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("not a folder"), std::string::npos) << refused.error();
}

TEST(NewFileTest, ReplacesWhatIsAtTheNameAndLeavesNoTemporary) {
  TempDir dir;
  const fs::path planted = dir.path() / "TempImageData.bin";
  std::ofstream(planted) << "old";
  fs::permissions(planted, fs::perms::owner_read);  // read-only: replaced all the same

  NewFile file(planted.string());
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(file.Write("dump", 4));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(testing::ReadFileBytes(planted), (std::vector<std::uint8_t>{'d', 'u', 'm', 'p'}));

  // Dropped before Commit: the name keeps what it held and no temporary stays.
  {
    NewFile dropped(planted.string());
    EXPECT_TRUE(dropped.Write("zzzz", 4));
  }
  EXPECT_EQ(testing::ReadFileBytes(planted), (std::vector<std::uint8_t>{'d', 'u', 'm', 'p'}));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // A folder in the way is never replaced.
  fs::create_directory(dir.path() / "ReadFlashData.bin");
  EXPECT_FALSE(NewFile((dir.path() / "ReadFlashData.bin").string()).ok());
  EXPECT_EQ(CreateNewFile((dir.path() / "ReadFlashData.bin").string()), nullptr);

  // A symbolic link at the name is replaced, never written through.
  if (const std::string why = testing::WhySymlinksCannotBeMade(); !why.empty()) GTEST_SKIP() << why;
  const fs::path victim = dir.path() / "victim";
  std::ofstream(victim) << "precious";
  const fs::path link = dir.path() / "TempFwData.bin";
  fs::create_symlink(victim, link);
  NewFile through_link(link.string());
  ASSERT_TRUE(through_link.Write("dump", 4));
  ASSERT_TRUE(through_link.Commit());
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(testing::ReadFileBytes(victim).size(), 8u);
  fs::create_symlink(victim, dir.path() / "version.txt.part");
  std::FILE* part = CreateNewFile((dir.path() / "version.txt.part").string());
  ASSERT_NE(part, nullptr);
  std::fputs("x", part);
  std::fclose(part);
  EXPECT_EQ(testing::ReadFileBytes(victim).size(), 8u);
}

// velmora-cli.exe copied where a user would put it, run without --work-dir.
class CopiedCli : public ::testing::Test {
 protected:
  fs::path CopyTo(const fs::path& folder) {
    fs::copy_file(VELMORA_CLI_PATH, folder / "velmora-cli.exe");
    return folder / "velmora-cli.exe";
  }
  testing::CommandResult Run(const fs::path& program, const std::vector<std::string>& env) {
    return RunProgramWithEnv(program.string(), {"--simulate", "8", "info"}, env);
  }
  TempDir dir_;
};

TEST_F(CopiedCli, APortableCopyWorksBesideItself) {
  const fs::path program = CopyTo(dir_.path());
  const fs::path local = dir_.path() / "local";
  const auto r = Run(program, {"LOCALAPPDATA=" + local.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_.path() / "TempImageData.bin"));
  EXPECT_FALSE(fs::exists(local));
}

TEST_F(CopiedCli, AnInstalledCopyWorksInLocalAppData) {
  const FolderBelow installed(ProgramFiles());
  const fs::path program = CopyTo(installed.path());
  const fs::path local = dir_.path() / "local";
  auto r = Run(program, {"LOCALAPPDATA=" + local.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::exists(local / "velmora-updater" / "TempImageData.bin"));
  EXPECT_FALSE(fs::exists(installed.path() / "TempImageData.bin"));

  // A file where the folder belongs: refused, and nothing is written elsewhere.
  const fs::path blocked = dir_.path() / "blocked";
  fs::create_directory(blocked);
  std::ofstream(blocked / "velmora-updater") << "x";
  r = Run(program, {"LOCALAPPDATA=" + blocked.string()});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("cannot use the work folder"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(installed.path() / "TempImageData.bin"));
}

}  // namespace
}  // namespace velmora
