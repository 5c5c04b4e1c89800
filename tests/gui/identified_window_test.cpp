// The whole window with the real device search on a virtual device: what the
// user sees once the device is found.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTest>

#include "app/device_search.h"
#include "app/mode_handlers.h"
#include "device/device_identity.h"
#include "gui/connect_handlers.h"
#include "gui/main_window_shell.h"
#include "res/resource.h"
#include "res/texts.h"
#include "support/test_support.h"
#include "widgets/text_progress_ctrl.h"

namespace velmora {
namespace {

// Joins a window shell to the fixture's virtual device. A test attaches a device, shows the view
// and calls Search, then reads the controls by their resource ids.
class IdentifiedWindowTest : public testing::DeviceTest {
 protected:
  void SetUp() override {
    // The base set-up runs first, because the window is given the backend and work folder of the
    // device fixture.
    DeviceTest::SetUp();
    shell_.window.backend = backend_;
    shell_.window.work_folder = Folder();
  }
  void TearDown() override {
    // The search is stopped before the base fixture goes, so that it does not outlive the device
    // it works on.
    StopDiscovery(shell_.window);
    DeviceTest::TearDown();
  }
  void Search() {
    StartDiscoveryThread(shell_.window);
    // qWaitFor keeps the event loop running while it waits, up to 30 seconds, so events posted to
    // the window are still handled. The processEvents call after it delivers what is pending once
    // the flag is set.
    ASSERT_TRUE(QTest::qWaitFor([this] { return shell_.window.m_bDeviceFound == 1; }, 30000));
    QApplication::processEvents();
  }
  // The id has to name a QLabel; for another kind of widget the cast gives null.
  QString LabelText(int id) { return qobject_cast<QLabel*>(shell_.view.Control(id))->text(); }

  MainWindowShell shell_;
};

// No source is chosen here, so this pins the state that identification alone leaves: both server
// controls are usable and the local ones still wait for the radio button.
TEST_F(IdentifiedWindowTest, ModelEightShowsItsVersionsAndOffersTheServer) {
  sim::VirtualDeviceConfig config;
  config.model = 8;
  Attach(0, config);
  shell_.view.show();
  Search();
  EXPECT_EQ(LabelText(IDC_MODEL_NAME), QStringLiteral("BRISAL_S"));
  EXPECT_NE(LabelText(IDC_INSTALLED_FW), QString::fromUtf8(txt::kTwelveSpaces.data()));
  for (int id : {IDC_SERVER_DOWNLOAD, IDC_VOICE_LIST, IDC_RADIO_SOURCE_LOCAL}) {
    EXPECT_TRUE(shell_.view.Control(id)->isEnabled()) << id;
  }
  for (int id : {IDC_OPEN_PACKAGE, IDC_UPLOAD, IDC_MENU_SETTINGS, IDC_RADIO_FULL_UPDATE,
                 IDC_RADIO_MENU, IDC_CHECK_VERIFY}) {
    EXPECT_FALSE(shell_.view.Control(id)->isEnabled()) << id;
  }
  EXPECT_EQ(qobject_cast<QComboBox*>(shell_.view.Control(IDC_VOICE_LIST))->count(), 5);
  // Revealed after the identification: the field keeps its spaces.
  OnRevealService(shell_.window);
  EXPECT_EQ(LabelText(IDC_SERVICE_SIG_VERSION), QString::fromUtf8(txt::kTwelveSpaces.data()));
}

// The order is the point: the service field is revealed before the search, so identification fills
// it, whereas a reveal afterwards leaves the spaces.
TEST_F(IdentifiedWindowTest, RevealBeforeIdentificationGetsTheSignatureVersion) {
  sim::VirtualDeviceConfig config;
  config.model = 8;
  Attach(0, config);
  shell_.view.show();
  OnRevealService(shell_.window);
  Search();
  EXPECT_EQ(LabelText(IDC_SERVICE_SIG_VERSION).toStdString(),
            FormatVersion(shell_.window.Session()->identity.abSigVersion));
  // The comparison above would also hold if both sides were blank; this rules that out.
  EXPECT_NE(LabelText(IDC_SERVICE_SIG_VERSION), QString::fromUtf8(txt::kTwelveSpaces.data()));
}

TEST_F(IdentifiedWindowTest, ModelTwoLeavesTheServerSideDisabled) {
  sim::VirtualDeviceConfig config;
  config.model = 2;
  Attach(3, config);
  shell_.view.show();
  Search();
  EXPECT_FALSE(shell_.view.Control(IDC_SERVER_DOWNLOAD)->isEnabled());
  EXPECT_FALSE(shell_.view.Control(IDC_VOICE_LIST)->isEnabled());
  // The voice list is left empty as well as disabled.
  EXPECT_EQ(qobject_cast<QComboBox*>(shell_.view.Control(IDC_VOICE_LIST))->count(), 0);
  EXPECT_TRUE(shell_.view.Control(IDC_RADIO_SOURCE_LOCAL)->isEnabled());
}

TEST_F(IdentifiedWindowTest, SourceRadiosSwitchBetweenServerAndLocalControls) {
  sim::VirtualDeviceConfig config;
  config.model = 3;
  Attach(0, config);
  // Connected before the clicks below, which need the handlers to have an effect.
  ConnectHandlers(shell_);
  shell_.view.show();
  Search();
  auto enabled = [this](int id) { return shell_.view.Control(id)->isEnabled(); };

  QTest::mouseClick(shell_.view.Control(IDC_RADIO_SOURCE_LOCAL), Qt::LeftButton);
  for (int id : {IDC_OPEN_PACKAGE, IDC_RADIO_FULL_UPDATE, IDC_MENU_SETTINGS, IDC_CHECK_VERIFY}) {
    EXPECT_TRUE(enabled(id)) << id;
  }
  // Choosing the local source does not by itself enable upload or the menu radio button.
  for (int id : {IDC_SERVER_DOWNLOAD, IDC_VOICE_LIST, IDC_UPLOAD, IDC_RADIO_MENU}) {
    EXPECT_FALSE(enabled(id)) << id;
  }

  // Going back has to undo the first click, so the local controls enabled above are checked to be
  // disabled again.
  QTest::mouseClick(shell_.view.Control(IDC_RADIO_SOURCE_SERVER), Qt::LeftButton);
  for (int id : {IDC_SERVER_DOWNLOAD, IDC_VOICE_LIST}) EXPECT_TRUE(enabled(id)) << id;
  for (int id : {IDC_OPEN_PACKAGE, IDC_UPLOAD, IDC_MENU_SETTINGS, IDC_RADIO_FULL_UPDATE,
                 IDC_CHECK_VERIFY, IDC_RADIO_MENU}) {
    EXPECT_FALSE(enabled(id)) << id;
  }
}

}  // namespace
}  // namespace velmora
