// The main window on the off-screen platform: its layout, its opening state
// through the Qt port, the keys, the logo, the about item and the closing.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "app/mode_handlers.h"
#include "app/update_worker.h"
#include "device/device_identity.h"
#include "gui/about_box.h"
#include "gui/main_window_shell.h"
#include "gui/main_window_template.h"
#include "platform/program_settings.h"
#include "res/engine_texts.h"
#include "res/resource.h"
#include "res/texts.h"
#include "support/test_support.h"
#include "widgets/text_progress_ctrl.h"

namespace velmora {
namespace {

// Drives a complete main window on Qt's off-screen platform, with mouse, keys and port calls
// standing in for the user and the program logic. Each test gets its own shell, whose view, port
// and window logic act on the same controls: a change made through one is checked through another.
// Tests that need focus, shortcuts or dialogs show and activate the window first. Where a call
// blocks, in a message box or a worker thread, a timer or an event loop on the UI thread moves it
// along. The closing tests add temporary files and count what is left.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), text.size()); }

class MainWindowViewTest : public testing::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // The shell is already built when SetUp runs; it still needs the fixture's backend and work
    // folder before a test uses it.
    shell_.window.backend = backend_;
    shell_.window.work_folder = Folder();
  }
  // Keyboard focus, shortcuts and modal boxes need an active window, and showing takes effect only
  // once events have run, hence the two waits. A failed ASSERT leaves this helper, not the calling
  // test.
  void ShowAndActivate() {
    shell_.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell_.view));
    shell_.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell_.view));
  }
  // Sends the event straight to the view, in the view's own coordinates, and returns when it has
  // been handled. The real pointer does not move and no child widget under the point gets in
  // between.
  void MoveTo(int x, int y) {
    QMouseEvent move(QEvent::MouseMove, QPointF(x, y), shell_.view.mapToGlobal(QPointF(x, y)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&shell_.view, &move);
  }
  // Sends a press and no release, so a test using it relies on the view acting on the press.
  void ClickAt(int x, int y) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, y),
                      shell_.view.mapToGlobal(QPointF(x, y)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&shell_.view, &press);
  }
  // Null for an id the window does not have.
  QWidget* Control(int id) { return shell_.view.Control(id); }

  // Declared in the fixture, so it outlives every local of a test body, including those that
  // handlers capture by reference.
  MainWindowShell shell_;
};

TEST_F(MainWindowViewTest, EveryTemplateControlSitsAtItsPlaceWithItsText) {
  const DialogUnits& units = shell_.view.Units();
  EXPECT_EQ(shell_.view.windowTitle(), Q(txt::kMainCaption));
  EXPECT_FALSE(shell_.view.windowIcon().isNull());
  // Sizes are stated in dialog units and converted with the view's own scale, so the test holds
  // for whatever font is installed.
  EXPECT_EQ(shell_.view.size(), QSize(units.ToPixelsX(263), units.ToPixelsY(372)));

  for (const ControlTemplate& t : MainWindowTemplate()) {
    if (t.id == kNoId) continue;
    QWidget* widget = Control(t.id);
    // Fatal, since the lines below use the pointer.
    ASSERT_NE(widget, nullptr) << t.id;
    const QRect place = units.ToPixels(t.x, t.y, t.width, t.height);
    EXPECT_EQ(widget->pos(), place.topLeft()) << t.id;
    // Texts that the installed font draws wider than the template may grow to the right.
    const bool may_grow = t.kind == ControlKind::kRadio || t.kind == ControlKind::kCheckBox ||
                          (t.kind == ControlKind::kLabel && t.text != txt::kStatic);
    if (may_grow) {
      EXPECT_GE(widget->width(), place.width()) << t.id;
    } else {
      EXPECT_EQ(widget->width(), place.width()) << t.id;
    }
    // A drop list's template height is not compared with the widget's height; its position and
    // width still are.
    if (t.kind != ControlKind::kDropList) {
      EXPECT_EQ(widget->height(), place.height()) << t.id;
    }
    // The window has not been shown here, so isVisible would be false for every control. isHidden
    // tells the ones hidden on purpose from those merely waiting for their window.
    EXPECT_EQ(widget->isHidden(), t.hidden) << t.id;
  }
  // Every id of the window has its control.
  for (int id : {IDCANCEL, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1014, 1015, 1016,
                 1017,     1019, 1020, 1024, 1025, 1026, 1027, 1028, 1029, 1038, 1039, 1040,
                 1041,     1042, 1043, 1045, 1046, 1047, 1049, 1050, 1052, 1053, 1054, 1065}) {
    EXPECT_NE(Control(id), nullptr) << id;
  }
  // An unknown id must give null and not some other control.
  EXPECT_EQ(Control(12345), nullptr);

  EXPECT_EQ(qobject_cast<QAbstractButton*>(Control(IDC_UPLOAD))->text(), Q(txt::kButtonUpload));
  EXPECT_EQ(qobject_cast<QAbstractButton*>(Control(IDCANCEL))->text(), Q(txt::kButtonEnd));
  EXPECT_EQ(qobject_cast<QLabel*>(Control(IDC_VOICE_VERSION_LABEL))->text(),
            Q(txt::kLabelVoiceVersion));
  EXPECT_EQ(qobject_cast<QLabel*>(Control(IDC_SERVICE_SIG_LABEL))->text(),
            Q(txt::kLabelServiceSig));
  EXPECT_NE(qobject_cast<CTextProgressCtrl*>(Control(IDC_STATUS_DISPLAY)), nullptr);
  const auto titles = shell_.view.findChildren<QGroupBox*>();
  QStringList found;
  // The frames are looked up by title because this needs no id for them.
  for (auto* box : titles) found << box->title();
  for (auto title : {txt::kGroupDevice, txt::kGroupLocalUpload, txt::kGroupServer}) {
    EXPECT_TRUE(found.contains(Q(title))) << title;
  }
}

TEST_F(MainWindowViewTest, LongTextsWidenTheirFieldWithinTheWindow) {
  QWidget* field = Control(IDC_INSTALLED_DB);
  const int template_width = field->width();
  shell_.port.SetText(IDC_INSTALLED_DB, txt::kConnectionError);
  // The field must be wide enough for its text yet stay within the window, even for a long error
  // message.
  EXPECT_GE(field->width(), field->sizeHint().width());
  EXPECT_LE(field->geometry().right(), shell_.view.width());
  shell_.port.SetText(IDC_INSTALLED_DB, "v1");
  // A short text brings the width back to the template's, so widening does not build up from one
  // text to the next.
  EXPECT_EQ(field->width(), template_width);
}

TEST_F(MainWindowViewTest, TabOrderFollowsTheTemplate) {
  std::vector<QWidget*> stops;
  for (const ControlTemplate& t : MainWindowTemplate()) {
    QWidget* widget = t.id == kNoId ? nullptr : Control(t.id);
    // Goes by focus policy and not by whether a control is enabled: many controls open disabled
    // but keep their place in the tab order.
    if (widget && widget->focusPolicy() != Qt::NoFocus) stops.push_back(widget);
  }
  // Guards the front() below and keeps the loop from passing with nothing to compare.
  ASSERT_GE(stops.size(), 10u);
  EXPECT_EQ(stops.front(), Control(IDC_RADIO_FULL_UPDATE));
  // Walks Qt's focus chain past widgets that take no focus, such as labels. The chain is a ring,
  // so the walk always reaches the next stop as long as one exists.
  auto next_stop = [](QWidget* widget) {
    do widget = widget->nextInFocusChain();
    while (widget->focusPolicy() == Qt::NoFocus);
    return widget;
  };
  // Compares neighbours in pairs, from the first stop to the last; the step from the last back to
  // the first is not checked.
  for (std::size_t i = 1; i < stops.size(); ++i) {
    EXPECT_EQ(next_stop(stops[i - 1]), stops[i]) << i;
  }
}

TEST_F(MainWindowViewTest, LogoAreaLiesOverTheLogoPicture) {
  const QRect logo = Control(IDC_LOGO)->geometry();
  // These two points are opposite corners of the area that reacts to the pointer, so the picture
  // must cover both.
  EXPECT_TRUE(logo.contains(QPoint(28, 21)));
  EXPECT_TRUE(logo.contains(QPoint(217, 35)));
}

TEST_F(MainWindowViewTest, OpensWithTheDataControlsDisabledAndTheDefaultsChecked) {
  auto enabled = [this](int id) { return Control(id)->isEnabled(); };
  auto checked = [this](int id) {
    return qobject_cast<QAbstractButton*>(Control(id))->isChecked();
  };
  for (int id : {IDC_OPEN_PACKAGE, IDC_UPLOAD, IDC_MENU_SETTINGS, IDC_SERVER_DOWNLOAD,
                 IDC_VOICE_LIST, IDC_RADIO_FULL_UPDATE, IDC_RADIO_MENU, IDC_CHECK_VERIFY}) {
    EXPECT_FALSE(enabled(id)) << id;
  }
  EXPECT_TRUE(enabled(IDCANCEL));
  EXPECT_TRUE(enabled(IDC_RADIO_SOURCE_SERVER));
  // A source button and a data button are checked at the same time, so the two pairs must form
  // separate groups.
  EXPECT_TRUE(checked(IDC_RADIO_SOURCE_SERVER));
  EXPECT_FALSE(checked(IDC_RADIO_SOURCE_LOCAL));
  EXPECT_TRUE(checked(IDC_RADIO_FULL_UPDATE));
  EXPECT_FALSE(checked(IDC_RADIO_MENU));
  EXPECT_TRUE(checked(IDC_CHECK_VERIFY));
  // The result fields open with twelve spaces, not with an empty text.
  EXPECT_EQ(qobject_cast<QLabel*>(Control(IDC_MODEL_NAME))->text(), Q(txt::kTwelveSpaces));
  EXPECT_EQ(qobject_cast<QLabel*>(Control(IDC_RESULT_SIG))->text(), Q(txt::kTwelveSpaces));
  EXPECT_EQ(qobject_cast<QLineEdit*>(Control(IDC_PACKAGE_PATH))->text(), QString());
  // The logic's own flag must agree with the check box from the start.
  EXPECT_EQ(shell_.window.m_bVerify, 1);
}

TEST_F(MainWindowViewTest, PortReadsBackWhatItSets) {
  QtWindowPort& port = shell_.port;
  port.SetText(IDC_PACKAGE_PATH, "/tmp/BrisalS_F0171.bin");
  EXPECT_EQ(port.GetText(IDC_PACKAGE_PATH), "/tmp/BrisalS_F0171.bin");
  port.SetText(IDC_INSTALLED_FW, "v01.71");
  EXPECT_EQ(port.GetText(IDC_INSTALLED_FW), "v01.71");
  port.Enable(IDC_UPLOAD, true);
  EXPECT_TRUE(port.IsEnabled(IDC_UPLOAD));
  port.Show(IDC_SERVICE_READ, true);
  // The window itself is not shown in this test, so the answer has to be about the control's own
  // state and not about what is on the screen.
  EXPECT_TRUE(port.IsVisible(IDC_SERVICE_READ));
  // Radios of one group exclude each other; the window may also clear a group.
  port.SetChecked(IDC_RADIO_MENU, true);
  EXPECT_FALSE(port.IsChecked(IDC_RADIO_FULL_UPDATE));
  // In Qt, setChecked(false) has no effect on the checked button of an exclusive group, so the
  // port must do more than pass the call on. Afterwards neither button is checked.
  port.SetChecked(IDC_RADIO_MENU, false);
  EXPECT_FALSE(port.IsChecked(IDC_RADIO_MENU));
  EXPECT_FALSE(port.IsChecked(IDC_RADIO_FULL_UPDATE));
  port.SetChecked(IDC_RADIO_FULL_UPDATE, true);
  EXPECT_TRUE(port.IsChecked(IDC_RADIO_FULL_UPDATE));

  SetupVoiceList(port, 5);
  EXPECT_EQ(qobject_cast<QComboBox*>(Control(IDC_VOICE_LIST))->count(), 2);
  // Index and stored number differ in this list: entry 0 carries 1 and entry 1 carries 3.
  // ListSelect takes the index, while ListSelectedData returns the stored number.
  EXPECT_EQ(port.ListSelectedData(IDC_VOICE_LIST), 1);
  port.ListSelect(IDC_VOICE_LIST, 1);
  EXPECT_EQ(port.ListSelectedData(IDC_VOICE_LIST), 3);
  port.ListClear(IDC_VOICE_LIST);
  // -1 stands for no selection, as in an empty list.
  EXPECT_EQ(port.ListSelectedData(IDC_VOICE_LIST), -1);

  port.StatusSetText(0, txt::kReady);
  EXPECT_EQ(port.GetText(IDC_STATUS_DISPLAY), txt::kReady);
  EXPECT_EQ(shell_.view.StatusBar()->GetWindowText(), Q(txt::kReady));
  DeviceIdentity identity;
  EXPECT_FALSE(port.RunMenuDialog(identity, "folder"));  // no dialog yet: as if cancelled
  port.SetMenuDialogRunner(
      [this](QWidget* parent, const DeviceIdentity&,
             const std::string& folder) -> std::optional<std::array<std::uint8_t, 45>> {
        // Returning nothing for a wrong parent or folder lets the ASSERT below catch it. The 7
        // only marks that these very values come back.
        if (parent != &shell_.view || folder != "folder") return std::nullopt;
        std::array<std::uint8_t, 45> values{};
        values[0] = 7;
        return values;
      });
  auto chosen = port.RunMenuDialog(identity, "folder");
  ASSERT_TRUE(chosen);
  EXPECT_EQ((*chosen)[0], 7);
}

TEST_F(MainWindowViewTest, WorkerThreadChangesControlsWhileTheWindowRuns) {
  ShowAndActivate();
  QtWindowPort& port = shell_.port;
  std::atomic<bool> done{false};
  std::vector<std::string> read_back;
  // The worker makes its changes while the loop below serves the window's events. `read_back`
  // needs no lock because the main thread reads it only after the join.
  std::thread worker([&] {
    SetupVoiceList(port, 8);
    // The last round decides the final state: i = 100 is even, so the text is kVerifying, the
    // button is enabled and the position is 100.
    for (int i = 0; i <= 100; ++i) {
      port.SetText(IDC_RESULT_FW, i % 2 ? txt::kUpdating : txt::kVerifying);
      port.Enable(IDC_OPEN_PACKAGE, i % 2 == 0);
      port.StatusSetPos(0, i);
    }
    port.StatusSetText(0, txt::kUpdated);
    read_back.push_back(port.GetText(IDC_RESULT_FW));
    read_back.push_back(port.IsEnabled(IDC_OPEN_PACKAGE) ? "enabled" : "disabled");
    read_back.push_back(std::to_string(port.ListSelectedData(IDC_VOICE_LIST)));
    bool ran_on_ui = false;
    std::atomic<bool> posted{false};
    // The posted function refers to locals of this thread, so the worker waits for `posted` before
    // going on. `ran_on_ui` is set before the atomic flag, so its value can be read once the flag
    // is seen.
    port.PostToUi([&] {
      ran_on_ui = QThread::currentThread() == shell_.view.thread();
      posted = true;
    });
    while (!posted) std::this_thread::yield();
    read_back.push_back(ran_on_ui ? "ui" : "other");
    done = true;
  });
  while (!done) QApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();

  EXPECT_EQ(read_back,
            (std::vector<std::string>{std::string(txt::kVerifying), "enabled", "0", "ui"}));
  // Model number 8 gives five voices, where 5 gave two in the test above.
  EXPECT_EQ(qobject_cast<QComboBox*>(Control(IDC_VOICE_LIST))->count(), 5);
  EXPECT_EQ(shell_.view.StatusBar()->GetPos(), 100);
  EXPECT_EQ(shell_.view.StatusBar()->GetWindowText(), Q(txt::kUpdated));
}

// A worker's changes never wait for a busy UI thread, and whoever asks next,
// on the UI thread or from the worker, sees them in the order they were made.
TEST_F(MainWindowViewTest, AWorkerChangesControlsWithoutWaitingForABusyWindow) {
  ShowAndActivate();
  QtWindowPort& port = shell_.port;
  // Starts enabled, so that the disabled state checked later can only come from the worker.
  port.Enable(IDC_OPEN_PACKAGE, true);
  std::atomic<bool> changed{false}, answered{false};
  std::string asked;
  std::thread worker([&] {
    // The UI thread serves no events until `changed`: a change that waited
    // for it would never return.
    port.SetText(IDC_RESULT_FW, txt::kUpdating);
    port.SetText(IDC_RESULT_FW, txt::kVerifying);
    port.Enable(IDC_OPEN_PACKAGE, false);
    port.Show(IDC_SERVICE_READ, true);
    port.ListClear(IDC_VOICE_LIST);
    port.ListAdd(IDC_VOICE_LIST, "a", 4);
    port.ListAdd(IDC_VOICE_LIST, "b", 9);
    port.ListSelect(IDC_VOICE_LIST, 1);
    // Everything before this flag must finish without help from the UI thread. The question after
    // it may need that help, which the second loop gives.
    changed = true;
    port.SetText(IDC_RESULT_FW, txt::kUpdated);
    asked = port.GetText(IDC_RESULT_FW);
    answered = true;
  });
  // The time limit turns a blocked worker into a failed check instead of a test that hangs.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!changed && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  // Not an ASSERT: leaving here would destroy a thread that is still joinable, and that ends the
  // whole process.
  EXPECT_TRUE(changed) << "a change from the worker waited for the UI thread";
  // The UI thread's own question applies what the worker changed first.
  EXPECT_FALSE(port.IsEnabled(IDC_OPEN_PACKAGE));
  EXPECT_TRUE(port.IsVisible(IDC_SERVICE_READ));
  EXPECT_EQ(port.ListSelectedData(IDC_VOICE_LIST), 9);
  while (!answered) QApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  // The worker's own question must see the change it made just before, not the older kVerifying.
  EXPECT_EQ(asked, txt::kUpdated);
  EXPECT_EQ(qobject_cast<QLabel*>(Control(IDC_RESULT_FW))->text(), Q(txt::kUpdated));
}

// Whether a box is ticked is answered to a worker without a trip to a busy
// UI thread, and the answer follows the user's clicks and the worker's own
// changes still on their way.
TEST_F(MainWindowViewTest, AWorkerAsksWhetherABoxIsTickedWithoutWaiting) {
  ShowAndActivate();
  QtWindowPort& port = shell_.port;
  auto* verify = qobject_cast<QAbstractButton*>(Control(IDC_CHECK_VERIFY));
  // The lambdas below use the pointer, so a missing box has to stop the test here.
  ASSERT_TRUE(verify);
  verify->setChecked(true);
  // Runs `ask` on a thread of its own; `serve`: whether the UI thread serves
  // events meanwhile. Returns the answer, or -1 when none came while it did not.
  const auto from_worker = [&](std::function<bool()> ask, bool serve) {
    // -1 means no answer yet; the worker stores 1 or 0.
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = ask() ? 1 : 0; });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (answer < 0 && std::chrono::steady_clock::now() < limit) {
      if (serve) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
      } else {
        std::this_thread::yield();
      }
    }
    // Taken before events are served again, so an answer that needed the UI thread counts as none
    // and shows up as -1.
    const int seen = answer;
    while (answer < 0) QApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    return seen;
  };
  const auto ticked = [&] { return port.IsChecked(IDC_CHECK_VERIFY); };
  EXPECT_EQ(from_worker(ticked, true), 1);
  verify->setChecked(false);  // unticked on the UI thread (by the user, say)
  // With the UI thread idle, the right answer is 0: the earlier 1 would mean that the worker was
  // told an outdated state.
  EXPECT_EQ(from_worker(ticked, false), 0) << "the worker waited for the UI thread";
  // The worker asks right after its own change, which may not have reached the box yet; its answer
  // must already include it.
  EXPECT_EQ(from_worker(
                [&] {
                  port.SetChecked(IDC_CHECK_VERIFY, true);
                  return port.IsChecked(IDC_CHECK_VERIFY);
                },
                true),
            1);
  EXPECT_TRUE(verify->isChecked());
}

TEST_F(MainWindowViewTest, MessageFromAWorkerWaitsUntilTheUserClosesIt) {
  ShowAndActivate();
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  std::atomic<bool> done{false};
  // Starts as true, the failing value, so the check below passes only if the timer really found a
  // box and saw the worker still waiting.
  bool done_while_shown = true;
  // The box runs its own event loop on the UI thread; the "user" closes it from there.
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    // Read before accept, while the box is still up: at this point ShowMessage must not have
    // returned.
    done_while_shown = done;
    box->accept();
  });
  user.start(20);
  std::thread worker([&] {
    shell_.port.ShowMessage(txt::kCannotUpdate, txt::kErrorCaption, MessageIcon::kError);
    done = true;
  });
  // Serves events while it waits. The worker's box needs that, because it is shown on the UI
  // thread.
  const bool finished = QTest::qWaitFor([&] { return done.load(); }, 10000);
  worker.join();
  ASSERT_TRUE(finished);
  EXPECT_FALSE(done_while_shown);
  EXPECT_EQ(title, Q(txt::kErrorCaption));
  EXPECT_EQ(text, Q(txt::kCannotUpdate));
  EXPECT_EQ(icon, QMessageBox::Critical);
}

TEST_F(MainWindowViewTest, CtrlARevealsTheServiceControlsEvenFromTheFileField) {
  ShowAndActivate();
  // A line edit normally takes Ctrl+A itself to select its text, so focus is put there to prove
  // that the window gets the key first.
  Control(IDC_PACKAGE_PATH)->setFocus();
  QTest::keyClick(Control(IDC_PACKAGE_PATH), Qt::Key_A, Qt::ControlModifier);
  for (int id : {IDC_SERVICE_FRAME, IDC_SERVICE_SIG_LABEL, IDC_SERVICE_SIG_VERSION,
                 IDC_SERVICE_READ, IDC_SERVICE_ERASE}) {
    EXPECT_TRUE(Control(id)->isVisible()) << id;
  }
  EXPECT_TRUE(Control(IDC_SERVICE_READ)->isEnabled());
  // The logic must know about service mode as well, not just the view.
  EXPECT_EQ(shell_.window.m_bServiceMode, 1);
}

TEST_F(MainWindowViewTest, ClicksGoToTheHandlerOfTheirControl) {
  ShowAndActivate();
  std::vector<int> calls;
  for (int id : {IDC_RADIO_FULL_UPDATE, IDC_RADIO_MENU, IDC_UPLOAD, IDC_RADIO_SOURCE_LOCAL}) {
    shell_.view.SetHandler(id, [&calls, id] { calls.push_back(id); });
  }
  // These controls are enabled by hand because some of them open disabled, and a disabled button
  // takes no click. The full-update button is left as it is for the last click.
  Control(IDC_RADIO_MENU)->setEnabled(true);
  Control(IDC_UPLOAD)->setEnabled(true);
  Control(IDC_RADIO_SOURCE_LOCAL)->setEnabled(true);
  QTest::mouseClick(Control(IDC_RADIO_MENU), Qt::LeftButton);
  QTest::mouseClick(Control(IDC_RADIO_MENU), Qt::LeftButton);  // chosen again: handled again
  QTest::mouseClick(Control(IDC_UPLOAD), Qt::LeftButton);
  QTest::mouseClick(Control(IDC_RADIO_SOURCE_LOCAL), Qt::LeftButton);
  QTest::mouseClick(Control(IDC_RADIO_FULL_UPDATE), Qt::LeftButton);  // disabled: no click
  // Five clicks, four calls: the second click on the chosen radio counts, the one on the disabled
  // radio does not.
  EXPECT_EQ(calls,
            (std::vector<int>{IDC_RADIO_MENU, IDC_RADIO_MENU, IDC_UPLOAD, IDC_RADIO_SOURCE_LOCAL}));
  EXPECT_TRUE(shell_.port.IsChecked(IDC_RADIO_SOURCE_LOCAL));
  EXPECT_FALSE(shell_.port.IsChecked(IDC_RADIO_SOURCE_SERVER));
  // The source choice leaves the data group alone.
  EXPECT_TRUE(shell_.port.IsChecked(IDC_RADIO_MENU));
  EXPECT_FALSE(shell_.port.IsChecked(IDC_RADIO_FULL_UPDATE));
}

// Records the addresses the window hands to the browser.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  // In the order the window opened them, which the test relies on.
  QList<QUrl> urls;
 public Q_SLOTS:
  void Open(const QUrl& url) { urls.push_back(url); }
};

TEST_F(MainWindowViewTest, LogoLightsUnderThePointerAndOpensTheModelsPage) {
  ShowAndActivate();
  UrlRecorder recorder;
  // Both schemes are redirected, so no browser starts whichever one a page address uses.
  QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "Open");
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "Open");

  MoveTo(300, 200);
  EXPECT_FALSE(shell_.view.LogoLit());
  // Away from the logo the view has no cursor of its own set.
  EXPECT_FALSE(shell_.view.testAttribute(Qt::WA_SetCursor));
  MoveTo(28, 21);
  EXPECT_TRUE(shell_.view.LogoLit());
  EXPECT_EQ(shell_.view.cursor().shape(), Qt::PointingHandCursor);
  // One pixel below the corner (217, 35), which is still inside.
  MoveTo(217, 36);
  EXPECT_FALSE(shell_.view.LogoLit());
  EXPECT_EQ(shell_.view.cursor().shape(), Qt::ArrowCursor);
  MoveTo(217, 35);
  EXPECT_TRUE(shell_.view.LogoLit());

  ClickAt(100, 30);  // no device yet: the vendor's start page
  // The model number is set before the session is handed over, so the next click goes to that
  // model's page and no longer to the start page.
  session_->identity.nModel = 9;
  shell_.window.SetSession(session_);
  ClickAt(100, 30);
  ClickAt(100, 40);  // below the logo area: nothing
  // Unset before the checks: a failed ASSERT returns at once, and the handler must not outlive the
  // local recorder.
  QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  // Three clicks gave two addresses, so the one below the area opened nothing. The size is checked
  // first because the lines below index the list.
  ASSERT_EQ(recorder.urls.size(), 2);
  EXPECT_EQ(recorder.urls[0].toString().toStdString(), shell_.window.settings.page_start);
  EXPECT_EQ(recorder.urls[1].toString().toStdString(), shell_.window.settings.page_brisal_s);
}

TEST_F(MainWindowViewTest, AboutItemOpensTheAboutBox) {
  ShowAndActivate();
  EXPECT_EQ(shell_.view.AboutAction()->text(), Q(txt::kAboutMenuItem));
  EXPECT_EQ(shell_.view.AboutAction()->shortcut(), QKeySequence(Qt::Key_F1));
  QString seen_title;
  // Set up before the key press, which does not return until the box closes; the timer then fires
  // in the box's own loop. If no box is open at that moment, the title stays empty and the check
  // fails.
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<AboutBox*>(QApplication::activeModalWidget())) {
      seen_title = box->windowTitle();
      box->accept();
    }
  });
  QTest::keyClick(&shell_.view, Qt::Key_F1);
  EXPECT_EQ(seen_title, Q(txt::kAboutCaption));
}

TEST(AboutBoxTest, ShowsTheTemplatesTexts) {
  AboutBox box;
  EXPECT_EQ(box.windowTitle(), Q(txt::kAboutCaption));
  QStringList texts;
  for (auto* label : box.findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains(Q(txt::kAboutVersion)));
  auto* ok = box.findChild<QPushButton*>();
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text(), Q(txt::kAboutOk));
  EXPECT_TRUE(ok->isDefault());
  // The scale is taken from the box's own font, since the size in dialog units depends on it.
  const DialogUnits units(box.font());
  EXPECT_EQ(box.size(), QSize(units.ToPixelsX(170), units.ToPixelsY(62)));
}

// Puts six one-byte files into the work folder before each test, so Remaining tells afterwards how
// the window was closed: 1 when the temporary files were removed, 6 when nothing was touched.
class ClosingTest : public MainWindowViewTest {
 protected:
  void SetUp() override {
    MainWindowViewTest::SetUp();
    for (const char* name : {"TempFwData.bin", "TempImageData.bin", "VerifyFwData.bin",
                             "VerifyDb.bin", "VerifyImage.bin", "ReadFlashData.bin"}) {
      testing::WriteFileBytes(work_->path() / name, {0xFF});
    }
  }
  // Counts by extension and not by name; other files in the work folder do not matter.
  int Remaining() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(work_->path())) {
      count += entry.path().extension() == ".bin";
    }
    return count;
  }
};

TEST_F(ClosingTest, CloseBoxRemovesTheTemporaryFiles) {
  ShowAndActivate();
  shell_.view.close();
  EXPECT_FALSE(shell_.view.isVisible());
  EXPECT_EQ(Remaining(), 1);  // only the device-wide read stays
  // Closing by the title bar counts as cancelling, the same result that Esc gives a dialog.
  EXPECT_EQ(shell_.view.result(), QDialog::Rejected);
}

TEST_F(ClosingTest, EscAndEndRemoveTheTemporaryFiles) {
  ShowAndActivate();
  QTest::keyClick(&shell_.view, Qt::Key_Escape);
  EXPECT_FALSE(shell_.view.isVisible());
  EXPECT_EQ(Remaining(), 1);

  // Run again to bring back the files that Esc removed and to point the shell at the current
  // folder; the same window is then shown a second time.
  SetUp();
  ShowAndActivate();
  QTest::mouseClick(Control(IDCANCEL), Qt::LeftButton);
  EXPECT_FALSE(shell_.view.isVisible());
  EXPECT_EQ(Remaining(), 1);
}

TEST_F(ClosingTest, EnterOutsideAPushButtonClosesAndKeepsTheFiles) {
  ShowAndActivate();
  Control(IDC_PACKAGE_PATH)->setFocus();
  QTest::keyClick(Control(IDC_PACKAGE_PATH), Qt::Key_Return);
  EXPECT_FALSE(shell_.view.isVisible());
  // Here the result is Accepted, the other way out of the dialog, and with it all six files stay.
  EXPECT_EQ(shell_.view.result(), QDialog::Accepted);
  EXPECT_EQ(Remaining(), 6);
}

// While a job writes to the device no way of closing ends the window: the
// window says why and stays; afterwards it closes.
TEST_F(ClosingTest, NothingClosesTheWindowWhileAJobWrites) {
  ShowAndActivate();
  QStringList told;
  QTimer user;
  // Closes each notice as it appears. Without it the first attempt would never return, because the
  // box waits for the user.
  QObject::connect(&user, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      told << box->text();
      box->accept();
    }
  });
  user.start(20);
  // A job whose first write has gone out.
  shell_.window.m_bWorkerRunning = true;
  ASSERT_TRUE(shell_.window.JobCancel()->BeginWriting());
  // Esc, the End button, Enter in the file field and the close box: two of these normally remove
  // the files by cancelling, and Enter normally keeps them, but here none may take effect.
  const std::vector<std::function<void()>> attempts = {
      [&] { QTest::keyClick(&shell_.view, Qt::Key_Escape); },
      [&] { QTest::mouseClick(Control(IDCANCEL), Qt::LeftButton); },
      [&] {
        Control(IDC_PACKAGE_PATH)->setFocus();
        QTest::keyClick(Control(IDC_PACKAGE_PATH), Qt::Key_Return);
      },
      [&] { shell_.view.close(); },
  };
  for (const auto& attempt : attempts) attempt();
  shell_.window.m_bWorkerRunning = false;
  EXPECT_TRUE(shell_.view.isVisible());
  EXPECT_EQ(Remaining(), 6);
  // Exactly four notices, one for each attempt, so no way of closing is refused silently or
  // reported twice.
  EXPECT_EQ(told, QStringList(4, Q(txt::kJobRunning)));

  // Only the running flag has been cleared, and that is enough for the window to close again and
  // clean up.
  QTest::keyClick(&shell_.view, Qt::Key_Escape);
  EXPECT_FALSE(shell_.view.isVisible());
  EXPECT_EQ(Remaining(), 1);
}

TEST_F(ClosingTest, EnterOnAPushButtonPressesIt) {
  ShowAndActivate();
  int presses = 0;
  shell_.view.SetHandler(IDC_SERVICE_READ, [&] { ++presses; });
  // Done before setFocus: the service button starts hidden and disabled, and such a widget cannot
  // take the focus.
  OnRevealService(shell_.window);
  Control(IDC_SERVICE_READ)->setFocus();
  QTest::keyClick(Control(IDC_SERVICE_READ), Qt::Key_Return);
  // Enter must reach the focused button once and must not also close the window, which is what it
  // does from the file field.
  EXPECT_EQ(presses, 1);
  EXPECT_TRUE(shell_.view.isVisible());
  EXPECT_EQ(Remaining(), 6);
}

}  // namespace
}  // namespace velmora

#include "main_window_view_test.moc"
