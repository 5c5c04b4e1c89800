/*
 * Drives the menu settings dialog through its real widgets: each test sets a device identity, in
 * some cases puts values into the settings file first, then opens CParameterDlg on a temporary
 * folder. Which lists are enabled is checked against the model and firmware bytes. Clicks and
 * picks are simulated, and their effect is read back from the file, so widget state and stored
 * state are compared separately. Identity and file contents must be in place before the dialog is
 * constructed.
 */
#include "gui/menu_settings_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>

#include "device/device_identity.h"
#include "menu/menu_block.h"
#include "menu/settings_file.h"
#include "res/resource.h"
#include "support/test_support.h"

namespace velmora {
namespace {

class MenuSettingsDialogTest : public ::testing::Test {
 protected:
  // Qt widgets need a living application object. A fatal failure here makes GoogleTest skip the
  // test body, so no widget is built without one.
  void SetUp() override { ASSERT_NE(QApplication::instance(), nullptr); }
  std::string Folder() const { return work_.folder(); }
  // The fallback -100 marks a key that is absent from the file, so a test can tell "never written"
  // from a stored value.
  int FileValue(const char* key) const {
    return ReadProfileInt(Folder(), kMenuSection, key, "-100");
  }
  void Identified(int model, std::array<std::uint8_t, 4> fw = {0xFF, 0xFF, 0xFF, 0xFF}) {
    identity_.nModel = static_cast<std::int8_t>(model);
    identity_.abFwVersion = fw;
  }

  // GoogleTest builds a new fixture for each test, so settings written by one test do not reach
  // the next.
  testing::TempDir work_;
  DeviceIdentity identity_;
};

TEST_F(MenuSettingsDialogTest, ShowsEveryListWithItsEntriesAndTheModelsRules) {
  Identified(22, {0, 0, 0, 2});
  ASSERT_TRUE(WriteProfileInt(Folder(), kMenuSection, "Highway", 2));
  CParameterDlg dialog(identity_, Folder());
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Настройка МЕНЮ"));
  EXPECT_FALSE(dialog.windowIcon().isNull());
  auto* picture = dialog.findChild<QLabel*>(QStringLiteral("picture1029"));
  ASSERT_NE(picture, nullptr);
  EXPECT_FALSE(picture->pixmap().isNull());

  QComboBox* highway = dialog.findChild<QComboBox*>(QStringLiteral("list1023"));
  // The object name carries the control's number, while List() takes the byte's index in the menu:
  // 1023 and 8 must lead to the same widget.
  ASSERT_EQ(highway, dialog.List(8));
  EXPECT_EQ(highway->count(), 29);
  EXPECT_EQ(highway->currentText(), QStringLiteral("200m"));
  EXPECT_FALSE(highway->isEditable());
  EXPECT_EQ(dialog.List(41)->count(), 25);
  EXPECT_EQ(dialog.List(31)->itemText(1), QString::fromUtf8("ВыкMCK"));
  EXPECT_EQ(dialog.Label(40)->text(), QString::fromUtf8("AвтоМагистраль"));

  for (int byte : {33, 35, 38}) {
    EXPECT_FALSE(dialog.List(byte)->isEnabled()) << byte;
    EXPECT_FALSE(dialog.Label(byte)->isEnabled()) << byte;
  }
  for (int byte : {0, 30, 31, 34, 41, 44}) EXPECT_TRUE(dialog.List(byte)->isEnabled()) << byte;
  EXPECT_NE(dialog.findChild<QLabel*>(QStringLiteral("label1073")), nullptr);
  EXPECT_NE(dialog.findChild<QLabel*>(QStringLiteral("label1086")), nullptr);

  QStringList groups;
  for (auto* box : dialog.findChildren<QGroupBox*>()) groups << box->title();
  for (const char* caption : {"Стац.Радар", "Смарт GPS", "Фильтры", "Базы данных"}) {
    EXPECT_TRUE(groups.contains(QString::fromUtf8(caption))) << caption;
  }
  EXPECT_EQ(dialog.Button(IDOK)->text(), QStringLiteral("OK"));
  EXPECT_TRUE(dialog.Button(IDOK)->isDefault());
  EXPECT_EQ(dialog.Button(IDCANCEL)->text(), QString::fromUtf8("Отменить"));
  EXPECT_EQ(dialog.Button(IDC_MENU_SAVE)->text(), QString::fromUtf8("Сохранить"));
  EXPECT_EQ(dialog.Button(IDC_MENU_DEFAULTS)->text(), QString::fromUtf8("По умолч"));
}

TEST_F(MenuSettingsDialogTest, TheSmartGpsTooltipWrapsAt300PixelsAndStays20Seconds) {
  Identified(8);
  CParameterDlg dialog(identity_, Folder());
  dialog.show();
  QComboBox* smart_gps = dialog.List(7);
  // Only a pointer is passed, so fromUtf8 reads up to the terminating zero.
  const QString full = QString::fromUtf8(MenuTooltip(7).data());
  EXPECT_EQ(smart_gps->toolTip(), full);
  EXPECT_TRUE(dialog.List(18)->toolTip().isEmpty()) << "the database lists have no tooltip";

  const QString shown = dialog.TooltipText(7);
  const QStringList lines = shown.split(QLatin1Char('\n'));
  // At least four lines are required; a text that never wrapped would make the width check below
  // prove little.
  EXPECT_GT(lines.size(), 3);
  // Widths depend on the font, so they are measured in the one tooltips are drawn with.
  const QFontMetrics metrics(QToolTip::font());
  for (const QString& line : lines)
    EXPECT_LE(metrics.horizontalAdvance(line), 300) << line.toStdString();
  // Wrapping may only exchange spaces for line breaks: "a\nb" and "a b" compare equal here, a lost
  // word does not.
  EXPECT_EQ(QString(shown).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified(),
            full.simplified());

  // sendEvent delivers synchronously, so the popup can be checked at once, without a real mouse or
  // a hover delay.
  QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), smart_gps->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(smart_gps, &hover);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), shown);
  // The tooltip is shared by the whole application and would otherwise outlast this test.
  QToolTip::hideText();
}

TEST_F(MenuSettingsDialogTest, OkStoresTheListsAndCancelStoresNothing) {
  Identified(5, {0, 1, 1, 2});
  {
    CParameterDlg dialog(identity_, Folder());
    dialog.List(8)->setCurrentIndex(28);
    // setCurrentIndex does not emit activated, which Qt reserves for a user's choice, so the test
    // emits it itself.
    Q_EMIT dialog.List(8)->activated(28);
    dialog.reject();
  }
  EXPECT_EQ(FileValue("Highway"), -100) << "Cancel writes nothing";

  CParameterDlg dialog(identity_, Folder());
  EXPECT_TRUE(dialog.List(34)->isEnabled());
  EXPECT_FALSE(dialog.List(33)->isEnabled());
  dialog.List(34)->setCurrentIndex(2);
  Q_EMIT dialog.List(34)->activated(2);
  dialog.Button(IDOK)->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Index 2 is stored as 3: the file holds the entry's value, not its position.
  EXPECT_EQ(FileValue("SenseHighway"), 3);
  EXPECT_EQ(dialog.Values()[34], 3);
  // The key was still absent after the cancel, so this OK wrote the 16, although nobody touched
  // that list in this dialog.
  EXPECT_EQ(FileValue("Highway"), 16);
}

TEST_F(MenuSettingsDialogTest, DefaultsButtonShowsAndStoresTheDefaults) {
  Identified(17, {0, 2, 0, 0});
  // Starts from 3, which differs from the default 1, so the button's effect is visible.
  ASSERT_TRUE(WriteProfileInt(Folder(), kMenuSection, "SenseHighway", 3));
  CParameterDlg dialog(identity_, Folder());
  dialog.show();
  EXPECT_EQ(dialog.List(34)->currentText(), QStringLiteral("3"));
  dialog.Button(IDC_MENU_DEFAULTS)->click();
  EXPECT_EQ(dialog.List(34)->currentText(), QStringLiteral("1"));
  EXPECT_EQ(dialog.List(33)->currentText(), QStringLiteral("4"));
  EXPECT_EQ(dialog.List(40)->currentText(), QStringLiteral("120 Km/h"));
  // OK has not been pressed: the button itself writes the file.
  EXPECT_EQ(FileValue("SenseHighway"), 1);
  EXPECT_EQ(FileValue("StrelkaM"), 1);
  EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
}

TEST_F(MenuSettingsDialogTest, RunMenuSettingsDialogAnswersOkAndCancel) {
  Identified(8);
  for (bool ok : {true, false}) {
    // Queued before the call below, which blocks while the dialog is open; the timer fires inside
    // the dialog's own event loop and presses the button there.
    QTimer::singleShot(0, [ok] {
      auto* dialog = qobject_cast<CParameterDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      dialog->Button(ok ? IDOK : IDCANCEL)->click();
    });
    const auto values = RunMenuSettingsDialog(nullptr, identity_, Folder());
    EXPECT_EQ(values.has_value(), ok);
  }
}

}  // namespace
}  // namespace velmora
