// Radio 1019 "Меню": the window goes into menu mode.
#include <gtest/gtest.h>

#include "app/mode_handlers.h"
#include "device/device_identity.h"
#include "res/resource.h"
#include "res/texts.h"
#include "support/window_fixture.h"

namespace velmora {
namespace {

// Starts each test with a finished update on display, position 100 and the updated text, so that a
// reset to 0 and the ready text can be seen.
class MenuChoiceTest : public testing::WindowTest {
 protected:
  // The window as a full update from a local file left it.
  void SetUp() override {
    WindowTest::SetUp();
    InitMainWindow(window_);
    Identify(8);
    for (int id : {IDC_OPEN_PACKAGE, IDC_MENU_SETTINGS, IDC_RADIO_FULL_UPDATE, IDC_CHECK_VERIFY,
                   IDC_RADIO_SOURCE_LOCAL}) {
      port_.Enable(id, true);
    }
    port_.ClickRadio(IDC_RADIO_SOURCE_LOCAL);
    port_.StatusSetPos(0, 100);
    port_.StatusSetText(0, txt::kUpdated);
  }

  void ChooseMenu() {
    port_.Enable(IDC_RADIO_MENU, true);
    port_.ClickRadio(IDC_RADIO_MENU);
    // The handler is called directly after the click, with the radio already marked, the state it
    // meets when the user chooses it.
    OnMenuChoice(window_);
  }
};

TEST_F(MenuChoiceTest, MenuModeEnablesUploadAndDisablesOpen) {
  ChooseMenu();
  EXPECT_EQ(window_.m_nJob.load(), JOB_MENU);
  EXPECT_EQ(window_.m_bMenuMode.load(), 1);
  EXPECT_FALSE(port_.Control(IDC_OPEN_PACKAGE).enabled);
  EXPECT_TRUE(port_.Control(IDC_UPLOAD).enabled);
  EXPECT_TRUE(port_.Control(IDC_RADIO_FULL_UPDATE).enabled);
  EXPECT_TRUE(port_.Control(IDC_RADIO_MENU).enabled);
  // Buttons the row leaves alone.
  EXPECT_TRUE(port_.Control(IDC_MENU_SETTINGS).enabled);
  // SetUp switches IDC_MENU_SETTINGS on but does not list this button, so the pair shows that the
  // handler neither disables the one nor enables the other.
  EXPECT_FALSE(port_.Control(IDC_SERVER_DOWNLOAD).enabled);
  EXPECT_EQ(port_.Status(0).position, 0);
  EXPECT_EQ(port_.Status(0).text, txt::kReady);
}

TEST_F(MenuChoiceTest, ChoosingMenuTwiceKeepsUploadEnabledAndOpenDisabled) {
  ChooseMenu();
  // The second call starts in menu mode already; a handler that toggled the buttons would swap
  // them back here.
  ChooseMenu();
  EXPECT_TRUE(port_.Control(IDC_UPLOAD).enabled);
  EXPECT_FALSE(port_.Control(IDC_OPEN_PACKAGE).enabled);
}

TEST_F(MenuChoiceTest, FullUpdateAfterMenuAsksForAPackageAgain) {
  ChooseMenu();
  port_.ClickRadio(IDC_RADIO_FULL_UPDATE);
  OnFullUpdateChoice(window_);
  EXPECT_EQ(window_.m_nJob.load(), JOB_FIRMWARE);
  EXPECT_EQ(window_.m_bMenuMode.load(), 0);
  EXPECT_TRUE(port_.Control(IDC_OPEN_PACKAGE).enabled);
  // Menu mode had switched the upload on without a package. None has been chosen here, so
  // returning to the full update has to switch it off.
  EXPECT_FALSE(port_.Control(IDC_UPLOAD).enabled);
  EXPECT_TRUE(port_.Control(IDC_RADIO_MENU).enabled);
}

}  // namespace
}  // namespace velmora
