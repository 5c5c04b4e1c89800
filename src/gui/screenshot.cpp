/*
 * Saves one picture per step from a timer on the window, so the event loop keeps running between
 * states. Each Poll call either finds its state not reached and returns true to be asked again, or
 * takes the picture, moves the step on and restarts the clock. False means the run cannot go on.
 * Once the steps are through, or on failure or timeout, the timer stops, the window is closed and
 * its result tells success from failure.
 */
#include "gui/screenshot.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <memory>

#include "app/mode_handlers.h"
#include "gui/about_box.h"
#include "gui/main_window_shell.h"
#include "gui/menu_settings_dialog.h"
#include "res/resource.h"
#include "res/texts.h"

namespace velmora {
namespace {

constexpr int kPollMs = 50;
// Counted per step, because Poll restarts the clock after each picture.
constexpr int kLimitMs = 60000;
// Must equal the number of cases in Poll: step reaches 4 after case 3, and the next tick then ends
// with result 0.
constexpr int kSteps = 4;

struct Sequence {
  Sequence(MainWindowShell& window, const QString& path, std::function<void()> attach)
      : shell(window), folder(path), plug_in(std::move(attach)) {}

  MainWindowShell& shell;
  QDir folder;
  std::function<void()> plug_in;
  int step = 0;
  QElapsedTimer clock;

  bool Save(QWidget& widget, const char* name) {
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (widget.grab().save(path)) return true;
    qWarning("velmora-updater: cannot write %s", qPrintable(path));
    return false;
  }

  // One state at a time: wait for it, take its picture, go on.
  bool Poll() {
    switch (step) {
      case 0:
        // The search has set its look once its text shows and the local source is locked.
        if (!shell.view.isVisible() || shell.port.Status().Text(0) != txt::kSearching ||
            shell.port.IsEnabled(IDC_RADIO_SOURCE_LOCAL)) {
          return true;
        }
        // The picture comes before plug_in, since an attached device would end the searching
        // state.
        if (!Save(shell.view, "main-searching.png")) return false;
        plug_in();
        break;
      case 1:
        if (shell.window.m_bDeviceFound != 1) return true;
        // Lets queued changes and repaints reach the window before it is grabbed.
        QApplication::processEvents();
        if (!Save(shell.view, "main-identified.png")) return false;
        break;
      case 2: {
        AboutBox about(&shell.view);
        // Shown with show(), not exec(), which would block here until someone closed the box.
        about.show();
        QApplication::processEvents();
        if (!Save(about, "about.png")) return false;
        break;
      }
      case 3: {
        // The settings dialog of the identified device, over the work folder's file.
        const auto session = shell.window.Session();
        // Without a session the dialog has no identity to show, so the run ends instead of
        // waiting.
        if (!session) return false;
        CParameterDlg dialog(session->identity, shell.window.work_folder, &shell.view);
        dialog.show();
        QApplication::processEvents();
        if (!Save(dialog, "menu-settings.png")) return false;
        break;
      }
      default:
        return false;
    }
    ++step;
    clock.restart();
    return true;
  }
};

}  // namespace

void StartScreenshots(MainWindowShell& shell, const QString& folder,
                      std::function<void()> plug_in) {
  QDir().mkpath(folder);
  auto sequence = std::make_shared<Sequence>(shell, folder, std::move(plug_in));
  sequence->clock.start();
  auto* timer = new QTimer(&shell.view);
  // The connection's copy of the shared pointer keeps the sequence alive after StartScreenshots
  // returns.
  QObject::connect(timer, &QTimer::timeout, &shell.view, [sequence, timer] {
    const bool late = sequence->clock.elapsed() > kLimitMs;
    if (sequence->step < kSteps && !late && sequence->Poll()) return;
    timer->stop();
    if (sequence->step < kSteps) {
      qWarning("velmora-updater: screenshots stopped at step %d", sequence->step);
    }
    // Closing as the user would: the threads end, the temporary files go too.
    CloseMainWindow(sequence->shell.window, false);
    sequence->shell.view.done(sequence->step == kSteps ? 0 : 1);
  });
  timer->start(kPollMs);
}

}  // namespace velmora
