// Backups through velmora-cli on virtual devices kept in image folders: an
// update backs the device up first and a restore gives back its exact bytes;
// restores of the wrong backup are refused with the device untouched; a
// backup that cannot be written stops the job before the first write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "versions/sha256.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::RunProgram;
using testing::TempDir;

class BackupCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(VELMORA_PKG_PATH).empty()) GTEST_SKIP() << "velmora-pkg is not built";
  }

  std::string Image(int model) const { return image_.str() + "/dev" + std::to_string(model); }

  testing::CommandResult Cli(int model, std::vector<std::string> args) {
    std::vector<std::string> all{"--simulate", std::to_string(model) + ",image=" + Image(model),
                                 "--work-dir", work_.str()};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(VELMORA_CLI_PATH, all);
  }

  std::string BuildPackage(int model) {
    const fs::path out = packages_.path() / std::to_string(model);
    fs::create_directories(out);
    const auto built = RunProgram(
        VELMORA_PKG_PATH, {"build", "--model", std::to_string(model), "--out", out.string(),
                           "--seed", "9", "--voice-length", "16384", "--db-length", "20000",
                           "--fw-version", "0301", "--voice-version", "0007", "--db-version",
                           "230301", "--sig-version", "0005"});
    EXPECT_EQ(built.exit_code, 0) << built.err;
    for (const auto& entry : fs::directory_iterator(out)) {
      if (entry.path().extension() == ".bin") return entry.path().string();
    }
    ADD_FAILURE() << "no package written";
    return {};
  }

  // The SHA-256 of each memory of the device's image.
  std::vector<std::string> ImageHashes(int model) {
    std::vector<std::string> hashes;
    for (const char* name : {"firmware.bin", "data.bin", "settings.bin"}) {
      const auto hash = Sha256OfFile(Image(model) + "/" + name);
      hashes.push_back(hash.value_or(std::string("missing ") + name));
    }
    return hashes;
  }

  std::vector<fs::path> Backups() {
    std::vector<fs::path> found;
    if (!fs::is_directory(work_.path() / "backups")) return found;
    for (const auto& entry : fs::directory_iterator(work_.path() / "backups")) {
      found.push_back(entry.path());
    }
    return found;
  }

  TempDir packages_, image_, work_;
};

TEST_F(BackupCliTest, UpdateThenRestoreGivesBackTheDevicesExactBytes) {
  const std::string package = BuildPackage(8);
  ASSERT_EQ(Cli(8, {"info"}).exit_code, 0);  // makes the image
  const auto before = ImageHashes(8);

  const auto update = Cli(8, {"update", package});
  ASSERT_EQ(update.exit_code, 0) << update.out << update.err;
  EXPECT_NE(ImageHashes(8), before);
  const auto listed = Cli(8, {"--json", "backups"});
  EXPECT_EQ(listed.exit_code, 0);
  ASSERT_EQ(listed.out.front(), '[') << listed.out;
  EXPECT_NE(listed.out.find("\"job\":\"update\""), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\"complete\":true"), std::string::npos) << listed.out;
  ASSERT_EQ(Backups().size(), 1u);
  const std::string taken = Backups()[0].filename().string();
  for (const char* file : {"firmware.bin", "data.bin", "menu.bin", "manifest.json"}) {
    EXPECT_TRUE(fs::is_regular_file(Backups()[0] / file)) << file;
  }

  // The newest complete backup of the model on this drive: the one the update took.
  const auto restore = Cli(8, {"restore"});
  EXPECT_EQ(restore.exit_code, 0) << restore.out << restore.err;
  EXPECT_NE(restore.out.find("Firmware:  Обновлено"), std::string::npos) << restore.out;
  EXPECT_EQ(ImageHashes(8), before);
  EXPECT_EQ(Backups().size(), 2u);  // the restore backed up what it overwrote

  // Now the device holds the backup's bytes: nothing differs, nothing is written.
  const auto again = Cli(8, {"restore", taken});
  EXPECT_EQ(again.exit_code, 2) << again.out << again.err;
  EXPECT_NE(again.out.find("Data:      Same"), std::string::npos) << again.out;
  EXPECT_EQ(ImageHashes(8), before);
}

TEST_F(BackupCliTest, AnotherModelsOrATamperedBackupIsRefusedAndTheDeviceUntouched) {
  // A model-3 backup and a model-8 backup, each taken by an erase.
  ASSERT_EQ(Cli(3, {"erase", "--yes"}).exit_code, 0);
  ASSERT_EQ(Cli(8, {"erase", "--yes"}).exit_code, 0);
  ASSERT_EQ(Backups().size(), 2u);
  fs::path model3, model8;
  for (const auto& b : Backups()) {
    (b.filename().string().rfind("DRAVO-", 0) == 0 ? model3 : model8) = b;
  }
  ASSERT_FALSE(model3.empty());
  ASSERT_FALSE(model8.empty());
  const auto untouched = ImageHashes(8);

  const auto other = Cli(8, {"restore", model3.filename().string()});
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_NE(other.err.find("the backup is of model 3"), std::string::npos) << other.err;

  struct Tamper {
    const char* what;
    void (*apply)(const fs::path& backup);
  };
  const Tamper tampers[] = {
      {"a byte of data.bin",
       [](const fs::path& b) {
         std::fstream f(b / "data.bin", std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(0x1234);
         f.put('\x5A');
       }},
      {"menu.bin removed", [](const fs::path& b) { fs::remove(b / "menu.bin"); }},
  };
  for (const Tamper& t : tampers) {
    SCOPED_TRACE(t.what);
    TempDir copy;
    fs::copy(model8, copy.path() / model8.filename(), fs::copy_options::recursive);
    const fs::path tampered = copy.path() / model8.filename();
    t.apply(tampered);
    const auto result = Cli(8, {"restore", tampered.string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("do not match the SHA-256"), std::string::npos) << result.err;
  }
  EXPECT_EQ(ImageHashes(8), untouched);
  EXPECT_EQ(Backups().size(), 2u);  // a refused restore takes no backup either
}

TEST_F(BackupCliTest, ABackupThatCannotBeWrittenStopsTheJobBeforeTheFirstWrite) {
  const std::string package = BuildPackage(8);
  ASSERT_EQ(Cli(8, {"info"}).exit_code, 0);
  const auto before = ImageHashes(8);
  // "backups" is a file: no folder can be made there (whoever runs the test).
  testing::WriteFileBytes(work_.path() / "backups", {'x'});
  fs::create_directories(work_.path() / "menu");

  const std::vector<std::vector<std::string>> jobs = {
      {"update", package}, {"erase", "--yes"}, {"restore", work_.str() + "/menu"}};
  for (const auto& job : jobs) {
    SCOPED_TRACE(job[0]);
    const auto result = Cli(8, job);
    if (job[0] == "restore") {
      // The folder is no backup: refused before the backup is even tried.
      EXPECT_EQ(result.exit_code, 1);
      continue;
    }
    EXPECT_EQ(result.exit_code, 1) << result.out;
    EXPECT_NE(result.err.find("the backup could not be written"), std::string::npos)
        << result.err;
    EXPECT_EQ(ImageHashes(8), before);
  }
  // --no-backup goes ahead for this one run.
  const auto without = Cli(8, {"--no-backup", "update", package});
  EXPECT_EQ(without.exit_code, 0) << without.err;
  EXPECT_NE(ImageHashes(8), before);
}

TEST_F(BackupCliTest, TheSettingsFileDecidesHowManyAreKept) {
  std::ofstream(work_.path() / "velmora-updater.ini") << "[backup]\nkeep = 2 ; a shop's bench\n";
  for (int run = 0; run < 3; ++run) ASSERT_EQ(Cli(3, {"erase", "--yes"}).exit_code, 0);
  const auto kept = Backups();
  ASSERT_EQ(kept.size(), 2u);
  const auto listed = Cli(3, {"backups"});
  // Newest first: the first listed sorts last by name.
  const std::string newest = std::max(kept[0], kept[1]).filename().string();
  EXPECT_LT(listed.out.find(newest), listed.out.find(std::min(kept[0], kept[1]).filename().string()));

  std::ofstream(work_.path() / "velmora-updater.ini") << "[backup]\nkeep = 0\n";
  ASSERT_EQ(Cli(3, {"erase", "--yes"}).exit_code, 0);
  EXPECT_EQ(Backups().size(), 2u);
}

}  // namespace
}  // namespace velmora
