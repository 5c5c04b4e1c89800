// The safety net where users lean on it hardest: two runs sharing one work
// folder, retention beside a restore, a restore that must not guess which
// device is plugged in, and labels a shop finds its backups by. Every case
// runs velmora-cli on virtual devices kept in image folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "versions/sha256.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::CommandResult;
using testing::RunProgram;
using testing::TempDir;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class BackupSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(VELMORA_PKG_PATH).empty()) GTEST_SKIP() << "velmora-pkg is not built";
  }

  // A device of the model in its own image folder; `seed` makes its content.
  std::string Spec(const std::string& device, int model, int seed,
                   const std::string& more = {}) const {
    return std::to_string(model) + ",seed=" + std::to_string(seed) + ",image=" + Image(device) +
           more;
  }
  std::string Image(const std::string& device) const { return images_.str() + "/" + device; }

  CommandResult Cli(const std::string& spec, std::vector<std::string> args) const {
    std::vector<std::string> all{"--simulate", spec, "--work-dir", work_.str()};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(VELMORA_CLI_PATH, all);
  }

  std::string Package(int model) {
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

  std::string MemoryHash(const std::string& device, const char* memory = "firmware.bin") {
    return Sha256OfFile(Image(device) + "/" + memory).value_or("missing");
  }
  std::vector<std::string> AllHashes(const std::string& device) {
    return {MemoryHash(device, "firmware.bin"), MemoryHash(device, "data.bin"),
            MemoryHash(device, "settings.bin")};
  }

  std::vector<fs::path> Backups(const fs::path& folder) const {
    std::vector<fs::path> found;
    if (!fs::is_directory(folder)) return found;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().filename().string()[0] != '.') found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  std::vector<fs::path> Backups() const { return Backups(work_.path() / "backups"); }

  TempDir packages_, images_, work_;
};

TEST_F(BackupSafetyTest, TwoRunsOnOneWorkFolderEachReportTheirOwnDevice) {
  const std::string package = Package(8);
  // Two devices of one model with different contents, both older than the package.
  const std::string a = Spec("a", 8, 3, ",latency-us=100");
  const std::string b = Spec("b", 8, 4, ",latency-us=100");
  ASSERT_EQ(Cli(a, {"info"}).exit_code, 0);
  ASSERT_EQ(Cli(b, {"info"}).exit_code, 0);
  // info leaves its dumps in the work folder for the user; the updates must not.
  fs::remove(work_.path() / "TempFwData.bin");
  fs::remove(work_.path() / "TempImageData.bin");
  const std::set<std::string> before{MemoryHash("a"), MemoryHash("b")};
  ASSERT_EQ(before.size(), 2u);

  auto first = std::async(std::launch::async, [&] { return Cli(a, {"update", package}); });
  auto second = std::async(std::launch::async, [&] { return Cli(b, {"update", package}); });
  const CommandResult ra = first.get();
  const CommandResult rb = second.get();
  for (const CommandResult* r : {&ra, &rb}) {
    EXPECT_EQ(r->exit_code, 0) << r->out << r->err;
    EXPECT_TRUE(Has(r->out, "Firmware:  Обновлено")) << r->out;
  }
  // Both devices were written...
  EXPECT_EQ(before.count(MemoryHash("a")), 0u);
  EXPECT_EQ(before.count(MemoryHash("b")), 0u);
  // ...and each backup holds the firmware one of them had before, one each.
  const auto taken = Backups();
  ASSERT_EQ(taken.size(), 2u);
  std::set<std::string> backed_up;
  for (const auto& backup : taken) {
    backed_up.insert(Sha256OfFile((backup / "firmware.bin").string()).value_or("missing"));
  }
  EXPECT_EQ(backed_up, before);
  // The sessions' own files went with them; nothing of theirs is left.
  EXPECT_TRUE(!fs::exists(work_.path() / "sessions") || fs::is_empty(work_.path() / "sessions"));
  EXPECT_FALSE(fs::exists(work_.path() / "TempFwData.bin"));
  EXPECT_FALSE(fs::exists(work_.path() / "TempImageData.bin"));
}

TEST_F(BackupSafetyTest, ARestoreKeepsTheBackupItRestoresWhateverRetentionSays) {
  const std::string package = Package(8);
  const std::string a = Spec("a", 8, 3);
  ASSERT_EQ(Cli(a, {"info"}).exit_code, 0);
  const auto before = AllHashes("a");
  ASSERT_EQ(Cli(a, {"update", package}).exit_code, 0);
  ASSERT_EQ(Backups().size(), 1u);
  const std::string taken = Backups()[0].filename().string();

  std::ofstream(work_.path() / "velmora-updater.ini") << "[backup]\nkeep = 1\n";
  const auto restore = Cli(a, {"restore", taken});
  EXPECT_EQ(restore.exit_code, 0) << restore.out << restore.err;
  EXPECT_EQ(AllHashes("a"), before);
  // The restore's own backup is the newest; the one restored stays beside it.
  const auto kept = Backups();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_TRUE(fs::exists(work_.path() / "backups" / taken / "firmware.bin"));

  // The next job prunes to one again: the restore's backup is the newest.
  ASSERT_EQ(Cli(a, {"update", package}).exit_code, 0);
  EXPECT_EQ(Backups().size(), 1u);
}

TEST_F(BackupSafetyTest, ARestoreWithoutANameNeverGuessesTheDevice) {
  const std::string package = Package(8);
  const std::string a = Spec("a", 8, 3);
  const std::string b = Spec("b", 8, 4);
  ASSERT_EQ(Cli(a, {"info"}).exit_code, 0);
  ASSERT_EQ(Cli(b, {"info"}).exit_code, 0);
  const auto a_before = AllHashes("a");

  // A is updated: its backup is the one backup whose result A holds.
  ASSERT_EQ(Cli(a, {"--label", "order-A", "update", package}).exit_code, 0);
  const auto chosen = Cli(a, {"restore"});
  EXPECT_EQ(chosen.exit_code, 0) << chosen.out << chosen.err;
  // The backup is named before anything is written.
  EXPECT_TRUE(Has(chosen.out, "Backup:    ")) << chosen.out;
  EXPECT_LT(chosen.out.find("Backup:"), chosen.out.find("Firmware:"));
  EXPECT_TRUE(Has(chosen.out, "label \"order-A\"")) << chosen.out;
  EXPECT_EQ(AllHashes("a"), a_before);

  // A second plain restore does not toggle back: A no longer holds what any
  // update left; the restore's own backup is never taken by itself.
  const auto again = Cli(a, {"restore"});
  EXPECT_EQ(again.exit_code, 1) << again.out << again.err;
  EXPECT_TRUE(Has(again.err, "Name the backup")) << again.err;
  EXPECT_TRUE(Has(again.err, "Nothing was written")) << again.err;
  EXPECT_EQ(AllHashes("a"), a_before);

  // Both updated from one package: each holds what both backups recorded,
  // so neither is taken, and B's memory never reaches A.
  ASSERT_EQ(Cli(a, {"--label", "order-A2", "update", package}).exit_code, 0);
  ASSERT_EQ(Cli(b, {"--label", "order-B", "update", package}).exit_code, 0);
  const auto a_updated = AllHashes("a");
  const auto ambiguous = Cli(a, {"--json", "restore"});
  EXPECT_EQ(ambiguous.exit_code, 1) << ambiguous.out << ambiguous.err;
  EXPECT_EQ(AllHashes("a"), a_updated);
  EXPECT_TRUE(Has(ambiguous.out, "\"refused\":\"ambiguous\"")) << ambiguous.out;
  EXPECT_TRUE(Has(ambiguous.out, "\"matches_device\":true")) << ambiguous.out;
  EXPECT_TRUE(Has(ambiguous.err, "order-B")) << ambiguous.err;

  // The shop's order number picks the one backup of A's last update.
  const auto labelled = Cli(a, {"--label", "order-A2", "restore"});
  EXPECT_EQ(labelled.exit_code, 0) << labelled.out << labelled.err;
  EXPECT_EQ(AllHashes("a"), a_before);
  const auto listed = Cli(a, {"backups"});
  EXPECT_TRUE(Has(listed.out, "order-B")) << listed.out;
}

TEST_F(BackupSafetyTest, RetentionLeavesAloneWhatIsNotABackupOfOurs) {
  const std::string a = Spec("a", 3, 3);
  // Named like a backup, but a user's notes.
  const fs::path notes = work_.path() / "backups" / "DRAVO-20200101-000000-000-d0";
  fs::create_directories(notes);
  std::ofstream(notes / "notes.txt") << "customer called twice";
  std::ofstream(work_.path() / "velmora-updater.ini") << "[backup]\nkeep = 1\n";
  for (int run = 0; run < 2; ++run) ASSERT_EQ(Cli(a, {"erase", "--yes"}).exit_code, 0);
  EXPECT_TRUE(fs::exists(notes / "notes.txt"));
  EXPECT_EQ(Backups().size(), 2u);  // one backup kept, the notes left
  const auto listed = Cli(a, {"backups"});
  EXPECT_TRUE(Has(listed.out, "DRAVO-20200101-000000-000-d0")) << listed.out;
  EXPECT_TRUE(Has(listed.out, "not a backup")) << listed.out;
}

TEST_F(BackupSafetyTest, BackupsOfTheStationAreListedAndRestored) {
  const std::string package = Package(8);
  const std::string a = Spec("a", 8, 3, ",drive=1");
  const std::string b = Spec("b", 8, 4, ",drive=2");
  ASSERT_EQ(RunProgram(VELMORA_CLI_PATH, {"--simulate", a, "--simulate", b, "--work-dir",
                                          work_.str(), "info"})
                .exit_code,
            0);
  const auto a_before = AllHashes("a");
  const auto all = RunProgram(VELMORA_CLI_PATH, {"--simulate", a, "--simulate", b, "--work-dir",
                                                 work_.str(), "update", "--all", package});
  ASSERT_EQ(all.exit_code, 0) << all.out << all.err;
  ASSERT_EQ(Backups(work_.path() / "drive-1" / "backups").size(), 1u);
  const std::string taken =
      Backups(work_.path() / "drive-1" / "backups")[0].filename().string();
  const auto listed = Cli(a, {"backups"});
  EXPECT_TRUE(Has(listed.out, taken)) << listed.out;
  // By its label-free default the restore cannot tell A from B (one
  // package); named, the station's backup restores.
  const auto named = Cli(a, {"restore", work_.str() + "/drive-1/backups/" + taken});
  EXPECT_EQ(named.exit_code, 0) << named.out << named.err;
  EXPECT_EQ(AllHashes("a"), a_before);
}

TEST_F(BackupSafetyTest, AModel1RestoreTakesThePartsTheModelHas) {
  const std::string device = Spec("one", 1, 3);
  ASSERT_EQ(Cli(device, {"menu", "show"}).exit_code, 0);
  const auto before = AllHashes("one");
  // The menu job backs up what model 1 has: its firmware and settings block.
  const auto write = Cli(device, {"menu", "write"});
  ASSERT_EQ(write.exit_code, 0) << write.out << write.err;
  ASSERT_EQ(Backups().size(), 1u);
  // No --only: the parts the model has, not a usage error for the data
  // memory it lacks. The menu job wrote the whole settings block; the
  // restore gives back what it held.
  const auto restore = Cli(device, {"restore", Backups()[0].filename().string()});
  EXPECT_EQ(restore.exit_code, 0) << restore.out << restore.err;
  EXPECT_TRUE(Has(restore.out, "Firmware:  Same")) << restore.out;
  EXPECT_TRUE(Has(restore.out, "Menu:      Обновлено")) << restore.out;
  EXPECT_EQ(AllHashes("one"), before);
}

TEST_F(BackupSafetyTest, ManifestsKeepCodesAndBackupsShowThemInTheReadersLanguage) {
  const std::string package = Package(8);
  const std::string a = Spec("a", 8, 3);
  ASSERT_EQ(Cli(a, {"update", package}).exit_code, 0);
  ASSERT_EQ(Backups().size(), 1u);
  std::ifstream in(Backups()[0] / "manifest.json");
  const std::string manifest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(Has(manifest, "\"firmware\": \"updated\"")) << manifest;
  EXPECT_TRUE(Has(manifest, "\"state\": \"ended\"")) << manifest;
  EXPECT_FALSE(Has(manifest, "Обновлено")) << manifest;
#ifndef _WIN32  // the Windows programs speak Russian only (see the README)
  const auto english = Cli(a, {"--lang", "en", "backups"});
  EXPECT_TRUE(Has(english.out, "Updated")) << english.out;
  EXPECT_FALSE(Has(english.out, "Обновлено")) << english.out;
#endif
  const auto russian = Cli(a, {"--lang", "ru", "backups"});
  EXPECT_TRUE(Has(russian.out, "Обновлено")) << russian.out;
}

}  // namespace
}  // namespace velmora
