// "Открыть" and the source radios: a package file of the user's chosen for the
// identified model, its versions shown, the upload button ready.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/package_handlers.h"
#include "res/resource.h"
#include "res/texts.h"
#include "support/window_fixture.h"

namespace velmora {
namespace {

// Lets a test put files into the work folder and answer the open dialog. The handler's effect is
// then read from the window's package and from the port's controls.
class LocalPackageTest : public testing::WindowTest {
 protected:
  // The content is a dummy: a file with a fitting name is accepted whatever it holds, so these
  // tests cover the name and the existence of the file, not its data.
  std::string MakeFile(const std::string& name) {
    const auto path = work_->path() / name;
    std::ofstream(path) << "package";
    return path.string();
  }

  // The choice has to be queued before the handler runs, because the handler asks for it. An empty
  // optional is a cancelled dialog.
  void ChooseAndOpen(std::optional<std::string> path) {
    port_.QueueFileChoice(std::move(path));
    OnOpenPackage(window_);
  }
};

TEST_F(LocalPackageTest, NameRuleAndVersionsForEveryModelGroup) {
  // The empty defaults let a rejected row stop after the first three fields.
  struct Case {
    int model;
    const char* name;
    bool accepted;
    const char* fw = "";
    const char* voice = "";
    const char* db = "";
    const char* sig = "";
  };
  // The model fixes both the name's first word and its parts: F alone for model 1, F and V for 2,
  // F, V and D for 3 to 6, and S as well for 8, 16, 17 and 22. A missing or extra part rejects the
  // file, and so does a difference in case. F0210 is shown as v02.10, while D211231 loses just its
  // letter.
  const Case cases[] = {
      {1, "Orla_F0200.bin", true, "v02.00", "", "", ""},
      {1, "Orla_F0200_V0001.bin", false},
      {2, "Tevik_F0200_V0006.bin", true, "v02.00", "v00.06", "", ""},
      {3, "Dravo_F0105_V0003_D210101.bin", true, "v01.05", "v00.03", "210101", ""},
      {4, "Brisal_F0210_V0005_D211231.bin", true, "v02.10", "v00.05", "211231", ""},
      {4, "Brisal_F0210_V0005_D211231.BIN", false},
      {4, "Brisal_F0210_V0005_D211231_S0001.bin", false},
      {4, "brisal_F0210_V0005_D211231.bin", false},
      {4, "BrisalS_F0210_V0005_D211231.bin", false},
      {5, "BrisalGS_F0101_V0002_D230101.bin", true, "v01.01", "v00.02", "230101", ""},
      {6, "TevikGS_F0101_V0002_D230101.bin", true, "v01.01", "v00.02", "230101", ""},
      {8, "BrisalS_F0300_V0102_D220115_S0004.bin", true, "v03.00", "v01.02", "220115", "v00.04"},
      {8, "BrisalS_F0300_V0102_D220115.bin", false},
      {16, "RuvelZ_F0100_V0001_D240101_S0001.bin", true, "v01.00", "v00.01", "240101", "v00.01"},
      {17, "RuvelPro_F0100_V0001_D240101_S0002.bin", true, "v01.00", "v00.01", "240101", "v00.02"},
      {22, "BrisalPro_F0400_V0001_D240101_S0002.bin", true, "v04.00", "v00.01", "240101", "v00.02"},
      {7, "F0200.bin", false},  // a model without packages accepts nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one window, so the package of the row before must go; otherwise a rejected
    // row would still find a path and a set flag.
    window_.SetPackage({});
    window_.m_bPackageReady = 0;
    Identify(c.model);
    for (int id : {IDC_PACKAGE_FW, IDC_PACKAGE_VOICE, IDC_PACKAGE_DB, IDC_PACKAGE_SIG}) {
      // The marker text shows which fields were written. A rejected file leaves it in place, while
      // an accepted one also clears the fields its name has no part for, such as the voice of
      // model 1.
      port_.SetText(id, "old");
    }
    const std::string path = MakeFile(c.name);
    ChooseAndOpen(path);

    // The path field shows the chosen file even when it is rejected; the window's package then
    // stays empty.
    EXPECT_EQ(port_.GetText(IDC_PACKAGE_PATH), path);
    EXPECT_EQ(port_.IsEnabled(IDC_UPLOAD), c.accepted);
    EXPECT_EQ(window_.m_bPackageReady.load(), c.accepted ? 1 : 0);
    if (!c.accepted) {
      EXPECT_EQ(port_.Status(0).text, txt::kPackageNotFound);
      EXPECT_EQ(window_.Package().path, "");
      EXPECT_EQ(port_.GetText(IDC_PACKAGE_FW), "old");
      continue;
    }
    EXPECT_EQ(port_.Status(0).text, c.name);
    EXPECT_EQ(window_.Package().path, path);
    EXPECT_EQ(port_.GetText(IDC_PACKAGE_FW), c.fw);
    EXPECT_EQ(port_.GetText(IDC_PACKAGE_VOICE), c.voice);
    EXPECT_EQ(port_.GetText(IDC_PACKAGE_DB), c.db);
    EXPECT_EQ(port_.GetText(IDC_PACKAGE_SIG), c.sig);
    // Picks the four digits and skips the letter and the dot: v02.10 gives 0, 2, 1, 0.
    const std::array<char, 4> chars{c.fw[1], c.fw[2], c.fw[4], c.fw[5]};
    EXPECT_EQ(window_.Package().fw_field, chars);
  }
}

TEST_F(LocalPackageTest, RejectionAfterAnAcceptedPackageKeepsThePackage) {
  Identify(4);
  const std::string good = MakeFile("Brisal_F0210_V0005_D211231.bin");
  ChooseAndOpen(good);
  ASSERT_TRUE(port_.IsEnabled(IDC_UPLOAD));

  // Cancelled dialog: the field keeps its text, the upload button goes off.
  ChooseAndOpen(std::nullopt);
  EXPECT_EQ(port_.Status(0).text, txt::kPackageNotFound);
  EXPECT_FALSE(port_.IsEnabled(IDC_UPLOAD));
  EXPECT_EQ(port_.GetText(IDC_PACKAGE_PATH), good);

  // A file that vanished, and a folder named like a package, are no files.
  std::filesystem::create_directory(work_->path() / "Brisal_F0300_V0005_D211231.bin");
  // Both names fit model 4, so it is not the name rule that rejects them. The first path was never
  // created and the second is a directory.
  for (const std::string& path : {(work_->path() / "Brisal_F0211_V0005_D211231.bin").string(),
                                  (work_->path() / "Brisal_F0300_V0005_D211231.bin").string()}) {
    // The round before left the button off, so it is switched on again to see this choice switch
    // it off.
    port_.Enable(IDC_UPLOAD, true);
    ChooseAndOpen(path);
    EXPECT_EQ(port_.Status(0).text, txt::kPackageNotFound) << path;
    EXPECT_FALSE(port_.IsEnabled(IDC_UPLOAD)) << path;
  }
  // The rejections changed the button and the status but not the accepted package: its path, flag
  // and version are still those of the first file.
  EXPECT_EQ(window_.Package().path, good);
  EXPECT_EQ(window_.m_bPackageReady.load(), 1);
  EXPECT_EQ(port_.GetText(IDC_PACKAGE_FW), "v02.10");
}

TEST_F(LocalPackageTest, OpenInMenuModeCancelledLeavesTheMenuJobStartable) {
  Identify(8);
  window_.m_nJob = JOB_MENU_DATA;
  window_.m_bMenuMode = 1;
  port_.ClickRadio(IDC_RADIO_MENU);
  port_.Enable(IDC_UPLOAD, true);
  ChooseAndOpen(std::nullopt);
  EXPECT_TRUE(port_.IsEnabled(IDC_UPLOAD));
  // In menu mode a cancelled dialog does not report a missing package, unlike in the full update,
  // because the menu job needs none.
  EXPECT_EQ(port_.Status(0).text, "");
  EXPECT_EQ(window_.m_nJob.load(), JOB_MENU_DATA);
  EXPECT_TRUE(port_.IsChecked(IDC_RADIO_MENU));
}

// A package chosen after a menu job puts the window back into the full
// update: what the radios show is what the upload button then writes.
TEST_F(LocalPackageTest, PackageChosenInMenuModeMeansTheFullUpdateAgain) {
  // The job value can be either one in menu mode, as it moves to JOB_MENU_DATA once a job has run
  // on a model like 8. Both have to lead back to the firmware job.
  for (int job : {JOB_MENU, JOB_MENU_DATA}) {
    SCOPED_TRACE(job);
    Identify(8);
    window_.m_nJob = job;
    window_.m_bMenuMode = 1;
    port_.ClickRadio(IDC_RADIO_MENU);
    ChooseAndOpen(MakeFile("BrisalS_F0300_V0102_D220115_S0004.bin"));
    EXPECT_EQ(window_.m_nJob.load(), JOB_FIRMWARE);
    EXPECT_EQ(window_.m_bMenuMode.load(), 0);
    EXPECT_TRUE(port_.IsChecked(IDC_RADIO_FULL_UPDATE));
    EXPECT_FALSE(port_.IsChecked(IDC_RADIO_MENU));
    EXPECT_EQ(window_.m_bPackageReady.load(), 1);
    EXPECT_TRUE(port_.IsEnabled(IDC_UPLOAD));
    EXPECT_EQ(port_.Control(IDC_PACKAGE_FW).text, "v03.00");
  }
}

TEST_F(LocalPackageTest, SourceRadiosEnableTheirControls) {
  // The order matters: entry i belongs to column i of the enabled arrays below.
  const int all[] = {IDC_OPEN_PACKAGE,    IDC_UPLOAD,      IDC_MENU_SETTINGS,
                     IDC_SERVER_DOWNLOAD, IDC_VOICE_LIST,  IDC_RADIO_FULL_UPDATE,
                     IDC_RADIO_MENU,      IDC_CHECK_VERIFY};
  struct Case {
    int model;
    int job;
    bool local;  // radio 1017, else 1016
    // enabled afterwards: 1005 1052 1020 1007 1065 1015 1019 1028 (all start disabled)
    std::array<bool, 8> enabled;
  };
  // With a local source, model 3 gets the open button for the firmware job and the upload button
  // for the menu job. Model 2 gets the open button even with the menu job set, and no menu
  // settings. With the server source, model 3 gets the download button and the voice list, and
  // model 2 gets nothing.
  const Case cases[] = {
      {3, JOB_FIRMWARE, true, {true, false, true, false, false, true, false, true}},
      {3, JOB_MENU, true, {false, true, true, false, false, true, false, true}},
      {2, JOB_MENU, true, {true, false, false, false, false, true, false, true}},
      {3, JOB_FIRMWARE, false, {false, false, false, true, true, false, false, false}},
      {2, JOB_FIRMWARE, false, {false, false, false, false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "model " << c.model << " job " << c.job << " local " << c.local);
    // With all controls off at the start, one that is on afterwards was enabled during this round.
    for (int id : all) port_.Enable(id, false);
    Identify(c.model);
    window_.m_nJob = c.job;
    if (c.local)
      OnSourceLocal(window_);
    else
      OnSourceServer(window_);
    for (std::size_t i = 0; i < std::size(all); ++i) {
      EXPECT_EQ(port_.IsEnabled(all[i]), c.enabled[i]) << "control " << all[i];
    }
  }
  // The server radio leaves "Меню" as it was.
  port_.Enable(IDC_RADIO_MENU, true);
  Identify(3);
  OnSourceServer(window_);
  EXPECT_TRUE(port_.IsEnabled(IDC_RADIO_MENU));
}

}  // namespace
}  // namespace velmora
