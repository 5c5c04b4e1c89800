// The main window's states as the logic leaves them, seen through the recorder.
#include <gtest/gtest.h>

#include "app/mode_handlers.h"
#include "device/device_identity.h"
#include "res/resource.h"
#include "res/texts.h"
#include "support/window_fixture.h"

namespace velmora {
namespace {

// Checks the control states, window fields and files that the main window's logic leaves behind,
// using a recording port instead of a real dialog. The inherited fixture supplies the window, its
// port and a work folder. Tests put these into a known starting state, call the logic functions
// directly and read the result back from the port or the window. VoiceListTest builds on this
// class to run one check over a table of device models.
class WindowStatesTest : public testing::WindowTest {};

TEST_F(WindowStatesTest, OpeningWindowDisablesEveryDataControlAndBlanksTheFields) {
  InitMainWindow(window_);
  // The lists below describe the state after both calls, so a failure on IDC_RADIO_SOURCE_LOCAL
  // can come from either of them.
  LockLocalSource(port_, 1);  // what the scan does first

  for (int id :
       {IDC_OPEN_PACKAGE, IDC_UPLOAD, IDC_MENU_SETTINGS, IDC_SERVER_DOWNLOAD, IDC_VOICE_LIST,
        IDC_RADIO_FULL_UPDATE, IDC_RADIO_MENU, IDC_CHECK_VERIFY, IDC_RADIO_SOURCE_LOCAL}) {
    EXPECT_FALSE(port_.Control(id).enabled) << id;
  }
  EXPECT_TRUE(port_.Control(IDC_RADIO_SOURCE_SERVER).enabled);
  // Checked and enabled are separate states: the full-update radio and the verify box are
  // preselected here although the loop above found them disabled.
  for (int id : {IDC_RADIO_SOURCE_SERVER, IDC_RADIO_FULL_UPDATE, IDC_CHECK_VERIFY}) {
    EXPECT_TRUE(port_.Control(id).checked) << id;
  }
  for (int id : {IDC_RADIO_SOURCE_LOCAL, IDC_RADIO_MENU}) {
    EXPECT_FALSE(port_.Control(id).checked) << id;
  }
  // The path must be truly empty, while the fields below hold twelve spaces. Clearing those to an
  // empty string would fail the test.
  EXPECT_EQ(port_.Control(IDC_PACKAGE_PATH).text, "");
  for (int id : {IDC_MODEL_NAME, IDC_INSTALLED_FW, IDC_INSTALLED_DB, IDC_INSTALLED_VOICE,
                 IDC_SERVICE_SIG_VERSION, IDC_PACKAGE_FW, IDC_PACKAGE_VOICE, IDC_PACKAGE_DB,
                 IDC_PACKAGE_SIG, IDC_RESULT_FW, IDC_RESULT_VOICE, IDC_RESULT_DB, IDC_RESULT_SIG}) {
    EXPECT_EQ(port_.Control(id).text, txt::kTwelveSpaces) << id;
  }
  for (int id : {IDC_SERVICE_FRAME, IDC_SERVICE_SIG_LABEL, IDC_SERVICE_SIG_VERSION,
                 IDC_SERVICE_READ, IDC_SERVICE_ERASE}) {
    EXPECT_FALSE(port_.Control(id).visible) << id;
  }
  // The fields must agree with the controls: verify is 1 as its box is checked, and source choice
  // 0 goes with the server radio.
  EXPECT_EQ(window_.m_bVerify, 1);
  EXPECT_EQ(window_.m_nSourceChoice, 0);
  EXPECT_EQ(window_.m_bServiceMode, 0);
}

TEST_F(WindowStatesTest, LockLocalSourceLocksOnlyOnOne) {
  LockLocalSource(port_, 1);
  EXPECT_FALSE(port_.Control(IDC_RADIO_SOURCE_LOCAL).enabled);
  LockLocalSource(port_, 0);
  EXPECT_TRUE(port_.Control(IDC_RADIO_SOURCE_LOCAL).enabled);
  // Locked again on purpose: after the 0 above the radio is already enabled, so without this line
  // the call with 2 would prove nothing.
  LockLocalSource(port_, 1);
  LockLocalSource(port_, 2);
  EXPECT_TRUE(port_.Control(IDC_RADIO_SOURCE_LOCAL).enabled);
}

TEST_F(WindowStatesTest, FullUpdateChoiceAsksForAPackageAndShowsTheReadyLook) {
  InitMainWindow(window_);
  // Job, menu mode and upload button start out opposite to what is expected later, so each of
  // those checks shows a change made by the handler.
  window_.m_nJob = JOB_MENU;
  window_.m_bMenuMode = 1;
  port_.Enable(IDC_UPLOAD, true);
  // Whatever a previous job left on the status display.
  port_.StatusSetPos(0, 63);
  // Only the bar and text-on-back colours are spoiled here. The checks on the other two colours
  // hold whatever they were before.
  port_.StatusSetText(0, txt::kVerifyError);
  port_.StatusSetShowText(0, false);
  port_.StatusSetColor(0, StatusColor::kBar, 0x0000FF);
  port_.StatusSetColor(0, StatusColor::kTextOnBack, 0x0000FF);

  port_.ClickRadio(IDC_RADIO_FULL_UPDATE);
  OnFullUpdateChoice(window_);

  EXPECT_EQ(window_.m_nJob.load(), JOB_FIRMWARE);
  EXPECT_EQ(window_.m_bMenuMode.load(), 0);
  EXPECT_TRUE(port_.Control(IDC_OPEN_PACKAGE).enabled);
  // Upload was switched on by hand above, so the handler itself has to turn it off. A package must
  // be opened first.
  EXPECT_FALSE(port_.Control(IDC_UPLOAD).enabled);
  // Nothing else of the table changes.
  EXPECT_FALSE(port_.Control(IDC_MENU_SETTINGS).enabled);
  EXPECT_FALSE(port_.Control(IDC_RADIO_MENU).enabled);

  const RecordedStatus status = port_.Status(0);
  EXPECT_EQ(status.position, 0);
  EXPECT_EQ(status.text, txt::kReady);
  EXPECT_TRUE(status.show_text);
  EXPECT_EQ(status.colors[static_cast<int>(StatusColor::kBar)], 0x008000u);
  EXPECT_EQ(status.colors[static_cast<int>(StatusColor::kBarBack)], 0xFFFFFFu);
  EXPECT_EQ(status.colors[static_cast<int>(StatusColor::kTextOnBar)], 0xFFFFFFu);
  EXPECT_EQ(status.colors[static_cast<int>(StatusColor::kTextOnBack)], 0x008000u);
}

struct VoiceListCase {
  // Narrowed to std::uint8_t at the call. 0x88 fits, and gives the test name Model136.
  int model;
  std::vector<std::pair<std::string, int>> entries;  // empty: the list is disabled
};

// Adds only the parameter interface, because the window fixture already brings googletest's Test
// base. TestWithParam would bring in a second one.
class VoiceListTest : public WindowStatesTest,
                      public ::testing::WithParamInterface<VoiceListCase> {};

TEST_P(VoiceListTest, OffersTheModelsVariantsWithTheirIndexAsItemData) {
  const VoiceListCase& c = GetParam();
  // Enabled beforehand so that, for a model without variants, the disabled state can only come
  // from SetupVoiceList.
  port_.Enable(IDC_VOICE_LIST, true);
  SetupVoiceList(port_, static_cast<std::uint8_t>(c.model));
  const RecordedControl list = port_.Control(IDC_VOICE_LIST);
  // Compares texts, item data and order together, so a swapped pair of entries fails as well.
  EXPECT_EQ(list.entries, c.entries);
  if (c.entries.empty()) {
    EXPECT_FALSE(list.enabled);
    EXPECT_EQ(port_.ListSelectedData(IDC_VOICE_LIST), -1);
  } else {
    EXPECT_EQ(list.selection, 0);
    // Selection is a position, item data is the variant index. For model 5 position 0 is selected
    // but the data read back is 1.
    EXPECT_EQ(port_.ListSelectedData(IDC_VOICE_LIST), c.entries.front().second);
  }
}

std::string Variant(int index) { return std::string(txt::kVoiceVariants[index]); }

// Model 5 is the case where position and item data part: its second entry sits at position 1 and
// carries 3. A model number may appear only once, since the test name is built from it and
// googletest demands unique names.
INSTANTIATE_TEST_SUITE_P(
    Models, VoiceListTest,
    ::testing::Values(
        VoiceListCase{
            8,
            {{Variant(0), 0}, {Variant(1), 1}, {Variant(2), 2}, {Variant(3), 3}, {Variant(4), 4}}},
        VoiceListCase{5, {{"женский урезанный голос", 1}, {"мужской урезанный голос", 3}}},
        VoiceListCase{3, {{Variant(0), 0}, {Variant(1), 1}, {Variant(2), 2}, {Variant(3), 3}}},
        VoiceListCase{6, {{Variant(0), 0}}}, VoiceListCase{2, {}}, VoiceListCase{1, {}},
        VoiceListCase{7, {}},
        // A byte of 0x80 and up is a negative code: no list.
        VoiceListCase{0x88, {}}),
    [](const auto& info) { return "Model" + std::to_string(info.param.model); });

TEST_F(WindowStatesTest, RevealShowsTheServiceControlsEnabledWithTheFieldStillBlank) {
  InitMainWindow(window_);
  OnRevealService(window_);
  for (int id : {IDC_SERVICE_FRAME, IDC_SERVICE_SIG_LABEL, IDC_SERVICE_SIG_VERSION,
                 IDC_SERVICE_READ, IDC_SERVICE_ERASE}) {
    EXPECT_TRUE(port_.Control(id).visible) << id;
  }
  // The reveal does not enable these two itself: the next test accepts nothing but show events
  // from it.
  EXPECT_TRUE(port_.Control(IDC_SERVICE_READ).enabled);
  EXPECT_TRUE(port_.Control(IDC_SERVICE_ERASE).enabled);
  EXPECT_EQ(port_.Control(IDC_SERVICE_SIG_VERSION).text, txt::kTwelveSpaces);
  EXPECT_EQ(window_.m_bServiceMode, 1);
}

TEST_F(WindowStatesTest, RevealAfterIdentificationLeavesTheDeviceFieldsAlone) {
  InitMainWindow(window_);
  // As the scan leaves the window for a model-8 device.
  Identify(8);
  port_.SetText(IDC_MODEL_NAME, "BRISAL_S");
  port_.SetText(IDC_INSTALLED_FW, "v01.71");
  port_.Enable(IDC_SERVER_DOWNLOAD, true);
  SetupVoiceList(port_, 8);
  LockLocalSource(port_, 0);
  // Counted after the setup, whose own text and enable calls must not be judged by the loop at the
  // end.
  const auto before = port_.Events().size();

  OnRevealService(window_);

  EXPECT_EQ(port_.Control(IDC_MODEL_NAME).text, "BRISAL_S");
  EXPECT_EQ(port_.Control(IDC_INSTALLED_FW).text, "v01.71");
  EXPECT_EQ(port_.Control(IDC_SERVICE_SIG_VERSION).text, txt::kTwelveSpaces);
  EXPECT_TRUE(port_.Control(IDC_SERVICE_READ).visible);
  // The reveal only shows controls: it enables and disables nothing.
  const auto events = port_.Events();
  // Searching from position 0 only, rfind returns 0 just when the event starts with "show ". Any
  // other kind of event gives npos and fails.
  for (auto i = before; i < events.size(); ++i) EXPECT_EQ(events[i].rfind("show ", 0), 0u);
}

TEST_F(WindowStatesTest, ClosingRemovesTheFiveTemporaryFilesOfTheWorkFolder) {
  const auto& folder = work_->path();
  // All eight files exist first, so an absent one was removed by the call. VerifySignature.bin
  // shares prefix and ending with files that go, which shows that removal follows exact names.
  for (const char* name :
       {"TempFwData.bin", "TempImageData.bin", "VerifyFwData.bin", "VerifyDb.bin",
        "VerifyImage.bin", "ReadFlashData.bin", "VerifySignature.bin", "Parameters.ini"}) {
    testing::WriteFileBytes(folder / name, {1, 2, 3});
  }
  RemoveTemporaryFiles(Folder());
  for (const char* name : {"TempFwData.bin", "TempImageData.bin", "VerifyFwData.bin",
                           "VerifyDb.bin", "VerifyImage.bin"}) {
    EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
  }
  for (const char* name : {"ReadFlashData.bin", "VerifySignature.bin", "Parameters.ini"}) {
    EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
  }
  // Nothing left to remove is no error.
  RemoveTemporaryFiles(Folder());
  EXPECT_TRUE(std::filesystem::exists(folder / "ReadFlashData.bin"));
}

}  // namespace
}  // namespace velmora
