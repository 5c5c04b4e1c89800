// The programs in a folder whose path is Cyrillic with blanks: the packages,
// the device's image, the served tree and the work folder all lie below it,
// and every job finds, writes and removes the files it would in any other
// folder, and none beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "menu/menu_layout.h"
#include "platform/utf8_path.h"
#include "support/loopback_http_server.h"
#include "support/test_support.h"
#include "versions/sha256.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::CommandResult;
using testing::RunProgram;

class NonAsciiFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(VELMORA_PKG_PATH).empty()) GTEST_SKIP() << "velmora-pkg is not built";
    root_ = base_.path() / Utf8Path("Папка Кирилла");
    work_ = root_ / Utf8Path("Рабочая папка");
    fs::create_directories(work_);
  }

  fs::path Image() const { return root_ / Utf8Path("Устройство 8"); }

  CommandResult Cli(std::vector<std::string> args) const {
    std::vector<std::string> all{"--simulate", "8,image=" + Utf8Text(Image()), "--work-dir",
                                 Utf8Text(work_)};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(VELMORA_CLI_PATH, all);
  }

  // A model-8 package built into the folder; its path as velmora-pkg printed it.
  std::string BuildPackage() const {
    const auto built = RunProgram(
        VELMORA_PKG_PATH,
        {"build", "--model", "8", "--out", Utf8Text(root_ / Utf8Path("Пакеты")), "--seed", "9",
         "--voice-length", "16384", "--db-length", "20000", "--fw-version", "0301",
         "--voice-version", "0007", "--db-version", "230301", "--sig-version", "0005"});
    EXPECT_EQ(built.exit_code, 0) << built.err;
    std::string path = built.out.substr(0, built.out.find_first_of("\r\n"));
    EXPECT_TRUE(fs::is_regular_file(Utf8Path(path))) << path;
    return path;
  }

  // The SHA-256 of each memory of the device.
  std::vector<std::string> ImageHashes() const {
    std::vector<std::string> hashes;
    for (const char* name : {"firmware.bin", "data.bin", "settings.bin"}) {
      hashes.push_back(Sha256OfFile(Utf8Text(Image() / name)).value_or(std::string("no ") + name));
    }
    return hashes;
  }

  // The names in a folder, sorted; none when it is missing.
  static std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      names.push_back(Utf8Text(it->path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The backups in the work folder (a name that starts with "." is none).
  std::vector<std::string> Backups() const {
    auto names = Names(work_ / "backups");
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& name) { return name[0] == '.'; }),
                names.end());
    return names;
  }

  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  testing::TempDir base_;
  fs::path root_, work_;
};

TEST_F(NonAsciiFolderTest, UpdateBackupsAndRestoresWriteTheDevice) {
  const std::string package = BuildPackage();
  ASSERT_EQ(Cli({"info"}).exit_code, 0);
  const auto before = ImageHashes();
  std::ofstream(work_ / "velmora-updater.ini") << "[backup]\nkeep = 1\n";

  const auto check = Cli({"--json", "check", package});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_TRUE(Has(check.out, "\"accepted\":true")) << check.out;
  const auto update = Cli({"update", package});
  ASSERT_EQ(update.exit_code, 0) << update.out << update.err;
  EXPECT_TRUE(Has(update.out, "Firmware:  Обновлено")) << update.out;
  const auto updated = ImageHashes();
  EXPECT_NE(updated[0], before[0]) << "the firmware was not written";
  EXPECT_NE(updated[1], before[1]) << "the data memory was not written";

  const auto listed = Cli({"--json", "backups"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_TRUE(Has(listed.out, "\"job\":\"update\"")) << listed.out;
  EXPECT_TRUE(Has(listed.out, "\"complete\":true")) << listed.out;
  const auto taken = Backups();
  ASSERT_EQ(taken.size(), 1u);

  const auto restore = Cli({"restore", taken[0]});
  EXPECT_EQ(restore.exit_code, 0) << restore.out << restore.err;
  EXPECT_EQ(ImageHashes(), before);

  // An erase backs the device up first, and "keep = 1" leaves only its backup.
  ASSERT_EQ(Cli({"erase", "--yes"}).exit_code, 0);
  EXPECT_NE(ImageHashes(), before);
  const auto kept = Backups();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(kept[0], taken[0]);

  // A backup kept under a Cyrillic name of the user's, given by its path.
  const fs::path copy = root_ / Utf8Path("Копия от вторника");
  fs::copy(work_ / "backups" / Utf8Path(kept[0]), copy, fs::copy_options::recursive);
  const auto back = Cli({"restore", Utf8Text(copy)});
  EXPECT_EQ(back.exit_code, 0) << back.out << back.err;
  EXPECT_EQ(ImageHashes(), before);
}

TEST_F(NonAsciiFolderTest, ServerDownloadStagesInsideTheWorkFolder) {
  const std::string package = BuildPackage();
  const fs::path tree = root_ / Utf8Path("Сервер");
  const auto published = RunProgram(
      VELMORA_PKG_PATH, {"publish", "--out", Utf8Text(tree), "--date", "21-07-2023", package});
  ASSERT_EQ(published.exit_code, 0) << published.err;
  testing::LoopbackHttpServer server;
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    if (!entry.is_regular_file()) continue;
    const auto bytes = testing::ReadFileBytes(entry.path());
    const std::u8string name = fs::relative(entry.path(), tree).generic_u8string();
    server.SetFile("/" + std::string(name.begin(), name.end()),
                   std::string(bytes.begin(), bytes.end()));
  }
  ASSERT_EQ(Cli({"info"}).exit_code, 0);
  const auto before = ImageHashes();

  const auto update =
      Cli({"--json", "update", "--server", "--server-host", server.HostAndPort()});
  EXPECT_EQ(update.exit_code, 0) << update.out << update.err;
  EXPECT_TRUE(Has(update.out, "\"firmware\":\"Обновлено\"")) << update.out;
  EXPECT_NE(ImageHashes()[0], before[0]) << "the firmware was not written";
  // The archive and its staging folder are gone, and nothing was made beside the folders.
  EXPECT_FALSE(fs::exists(work_ / "update"));
  for (const std::string& name : Names(work_)) {
    EXPECT_EQ(name.find(".zip"), std::string::npos) << name;
  }
  EXPECT_EQ(Names(base_.path()), std::vector<std::string>{"Папка Кирилла"});
  EXPECT_EQ(Names(root_), (std::vector<std::string>{"Пакеты", "Рабочая папка", "Сервер",
                                                     "Устройство 8"}));
}

TEST_F(NonAsciiFolderTest, MenuSetKeepsEverySettingAndWriteSendsThem) {
  ASSERT_EQ(Cli({"menu", "show"}).exit_code, 0);
  const fs::path file = work_ / "Parameters.ini";
  const std::string shown = testing::ReadTextFile(file);
  ASSERT_EQ(std::count(shown.begin(), shown.end(), '\n') - 1, 45) << shown;

  const auto set = Cli({"menu", "set", "Highway=1500m", "ASSPD=200 Km/h"});
  ASSERT_EQ(set.exit_code, 0) << set.err;
  const std::string changed = testing::ReadTextFile(file);
  EXPECT_EQ(std::count(changed.begin(), changed.end(), '\n') - 1, 45) << changed;
  EXPECT_TRUE(Has(changed, "Highway=28\n")) << changed;
  EXPECT_TRUE(Has(changed, "ASSPD=40\n")) << changed;

  const auto block_before = testing::ReadFileBytes(Image() / "data.bin");
  const auto write = Cli({"menu", "write"});
  ASSERT_EQ(write.exit_code, 0) << write.out << write.err;
  EXPECT_TRUE(Has(write.err, "Обновлено")) << write.err;
  const auto block_after = testing::ReadFileBytes(Image() / "data.bin");
  ASSERT_EQ(block_after.size(), block_before.size());
  ASSERT_GT(block_after.size(), 0x7FC000u + 45);
  // The two settings changed, the other 43 are what the file held: the device's own.
  for (int byte = 0; byte < 45; ++byte) {
    const std::uint8_t now = block_after[0x7FC000 + byte];
    if (byte == 8) {
      EXPECT_EQ(now, 28);
    } else if (byte == 40) {
      EXPECT_EQ(now, 40);
    } else {
      EXPECT_EQ(now, block_before[0x7FC000 + byte]) << MenuSettingAt(byte).key;
    }
  }
}

}  // namespace
}  // namespace velmora
