/*
 * Lets the window logic read and change the main window's controls from other threads while the
 * widgets are touched on the UI thread alone. Change queues an alteration and returns at once;
 * OnUi hands over a task and waits for its answer. Both bring the queue up to date before running
 * anything directly, so a read sees the changes its caller made earlier. The queue, the kept check
 * states and the closed flag share one mutex in pending_. After Close, calls from other threads
 * are dropped or return an empty result.
 */
#include "gui/qt_window_port.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <type_traits>
#include <utility>

#include "device/device_identity.h"
#include "gui/main_window_view.h"
#include "gui/translation.h"
#include "res/resource.h"
#include "res/texts.h"
#include "widgets/ui_thread.h"

namespace velmora {
namespace {

QString Text(std::string_view utf8) {
  // The length is passed along because a string_view need not end in a zero byte.
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// A control shows its text in the chosen language but keeps the text it was
// given: the window's logic reads back what it wrote, whatever the language.
const char* const kSourceText = "sourceText";

// A combo box that is not editable selects the entry with this text and stays as it is when there
// is none. Other kinds of widget are left alone.
void SetWidgetText(QWidget* widget, const QString& text) {
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(text);
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(text);
  } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
    list->setCurrentText(text);
  }
}

// Must cover the same kinds as SetWidgetText, since GetText compares what is read here with what
// was written there.
QString WidgetText(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
  if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
  if (auto* list = qobject_cast<QComboBox*>(widget)) return list->currentText();
  return {};
}

}  // namespace

QtWindowPort::QtWindowPort(MainWindowView& view) : view_(view) {
  status_.Attach(0, view.StatusBar());
}

// Runs on the UI thread and empties the queue in the order the changes were made.
void QtWindowPort::ApplyPending(Pending& pending) {
  // One at a time: a change may lead to another call of the port, which
  // goes on with the next change in order.
  for (;;) {
    Pending::Queued next;
    {
      std::lock_guard lock(pending.mutex);
      if (pending.changes.empty()) {
        // Cleared under the same lock that found the queue empty: a change added after this sees
        // false and posts a new wake-up, so none is left lying.
        pending.wake_posted = false;
        return;
      }
      next = std::move(pending.changes.front());
      pending.changes.pop_front();
    }
    // Runs without the mutex, because a change may call the port again or toggle a kept button,
    // and both lock it.
    next.change();
    if (next.checks) {
      std::lock_guard lock(pending.mutex);
      // Counted down only once the change has taken effect; until then IsChecked must not trust
      // the kept states.
      --pending.unapplied_checks;
    }
  }
}

template <typename F>
auto QtWindowPort::OnUi(F&& task) {
  using Result = std::invoke_result_t<F&>;
  // On the UI thread the task runs directly, as waiting there for a queued call would block the
  // very thread that has to answer it.
  if (OnThreadOf(&view_)) {
    ApplyPending(*pending_);
    return task();
  }
  // Where the call stands; kept under the pending mutex. The task and the
  // result live on this thread's stack: the UI thread touches them only
  // after taking the call (kRunning), and a closed port leaves only queued
  // calls unanswered, which the UI thread then never takes.
  enum class Stage { kQueued, kRunning, kAnswered, kDropped };
  // Shared with the posted call, which may run after the caller has given up and left; it then
  // finds kDropped and leaves the dead references to task and result alone.
  auto stage = std::make_shared<Stage>(Stage::kQueued);
  std::conditional_t<std::is_void_v<Result>, bool, Result> result{};
  {
    std::lock_guard lock(pending_->mutex);
    if (pending_->closed) return Result();
  }
  QMetaObject::invokeMethod(
      &view_,
      [pending = pending_, stage, &task, &result] {
        {
          std::lock_guard lock(pending->mutex);
          if (*stage == Stage::kDropped) return;
          *stage = Stage::kRunning;
        }
        // Changes queued before this call take effect before the task looks at the widgets.
        ApplyPending(*pending);
        if constexpr (std::is_void_v<Result>) {
          task();
        } else {
          result = task();
        }
        {
          // Setting the stage under the mutex keeps the waiting thread from missing the wake-up
          // between its check and its sleep, and makes the result visible to it.
          std::lock_guard lock(pending->mutex);
          *stage = Stage::kAnswered;
        }
        // Several threads may wait on this one condition, each for its own stage, so all are
        // woken.
        pending->answered.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(pending_->mutex);
  // Closing the port ends the wait only for a call not yet taken. One already running is waited
  // out, since it still uses this thread's stack.
  pending_->answered.wait(lock, [&] {
    return *stage == Stage::kAnswered || (pending_->closed && *stage == Stage::kQueued);
  });
  // The lock has been held since the wait ended, so the UI thread cannot take the call between
  // this test and the drop.
  if (*stage != Stage::kAnswered) {
    *stage = Stage::kDropped;
    return Result();
  }
  if constexpr (!std::is_void_v<Result>) return result;
}

void QtWindowPort::Change(std::function<void()> change, bool checks) {
  if (OnThreadOf(&view_)) {
    // Older changes from other threads go first, which keeps the order of calls.
    ApplyPending(*pending_);
    change();
    return;
  }
  bool wake = false;
  {
    std::lock_guard lock(pending_->mutex);
    if (pending_->closed) return;
    pending_->changes.push_back({std::move(change), checks});
    if (checks) ++pending_->unapplied_checks;
    // Only the change that finds the flag unset posts a wake-up: of three queued in a burst, the
    // first gets false and posts, the other two get true and rely on it.
    wake = !std::exchange(pending_->wake_posted, true);
  }
  if (wake) {
    // Dropped with the view; the changes are for its widgets only.
    QMetaObject::invokeMethod(
        &view_, [pending = pending_] { ApplyPending(*pending); }, Qt::QueuedConnection);
  }
}

void QtWindowPort::SetText(int id, std::string_view text) {
  if (id == IDC_STATUS_DISPLAY) return status_.SetText(0, text);
  // The captured strings are copies, because the caller's view may be gone when the change runs.
  Change([view = &view_, id, source = Text(text), shown = TrQ(text)] {
    if (QWidget* widget = view->Control(id)) {
      SetWidgetText(widget, shown);
      widget->setProperty(kSourceText, source);
      view->FitToText(widget);
    }
  });
}

// Gives the logic back its own wording rather than the translation, so that it can compare texts
// in any language. An unknown id gives an empty string.
std::string QtWindowPort::GetText(int id) {
  if (id == IDC_STATUS_DISPLAY) return status_.Text(0);
  return OnUi([&] {
    QWidget* widget = view_.Control(id);
    if (!widget) return std::string();
    const QString shown = WidgetText(widget);
    const QVariant source = widget->property(kSourceText);
    // Only while the control still shows what was written: the user may
    // have changed it since.
    if (source.isValid() && shown == TrQ(source.toString().toStdString())) {
      return source.toString().toStdString();
    }
    return shown.toStdString();
  });
}

void QtWindowPort::Enable(int id, bool enabled) {
  Change([view = &view_, id, enabled] {
    if (QWidget* widget = view->Control(id)) widget->setEnabled(enabled);
  });
}

bool QtWindowPort::IsEnabled(int id) {
  return OnUi([&] {
    QWidget* widget = view_.Control(id);
    return widget && widget->isEnabled();
  });
}

void QtWindowPort::Show(int id, bool visible) {
  Change([view = &view_, id, visible] {
    if (QWidget* widget = view->Control(id)) widget->setVisible(visible);
  });
}

bool QtWindowPort::IsVisible(int id) {
  return OnUi([&] {
    QWidget* widget = view_.Control(id);
    // Asks for the control's own state: isVisible would also be false while the window itself is
    // not shown.
    return widget && !widget->isHidden();
  });
}

void QtWindowPort::SetChecked(int id, bool checked) {
  Change(
      [view = &view_, id, checked] {
        auto* button = qobject_cast<QAbstractButton*>(view->Control(id));
        if (!button) return;
        QButtonGroup* group = view->RadioGroupOf(id);
        // Check boxes have no group and take the plain path below.
        if (!checked && group && button->isChecked()) {
          // An exclusive group refuses to uncheck its checked button; the window
          // may leave a group with none checked, as the template's radios allow.
          group->setExclusive(false);
          button->setChecked(false);
          group->setExclusive(true);
          return;
        }
        button->setChecked(checked);
      },
      true);
}

bool QtWindowPort::IsChecked(int id) {
  if (!OnThreadOf(&view_)) {
    std::lock_guard lock(pending_->mutex);
    // The count covers all ids, because checking one radio button unchecks another. After
    // SetChecked(id, true) on a worker thread it is at least 1 until applied, so the next
    // IsChecked skips the old kept value and asks the UI thread, which applies the change first.
    if (pending_->unapplied_checks == 0) {
      if (const auto kept = pending_->checked.find(id); kept != pending_->checked.end()) {
        return kept->second;
      }
    }
  }
  return OnUi([&] {
    auto* button = qobject_cast<QAbstractButton*>(view_.Control(id));
    if (!button) return false;
    KeepChecked(id, button);
    return button->isChecked();
  });
}

// On the UI thread: from now on the button's state is kept for other threads,
// whoever changes it (the user, the program, its radio group).
void QtWindowPort::KeepChecked(int id, QAbstractButton* button) {
  {
    std::lock_guard lock(pending_->mutex);
    // Only the first call for an id inserts an entry and goes on to connect, so each button gets
    // one connection.
    if (!pending_->checked.emplace(id, button->isChecked()).second) return;
  }
  QObject::connect(button, &QAbstractButton::toggled, button,
                   [pending = pending_, id](bool checked) {
                     std::lock_guard lock(pending->mutex);
                     pending->checked[id] = checked;
                   });
}

void QtWindowPort::ListClear(int id) {
  Change([view = &view_, id] {
    if (auto* list = qobject_cast<QComboBox*>(view->Control(id))) list->clear();
  });
}

void QtWindowPort::ListAdd(int id, std::string_view text, int item_data) {
  Change([view = &view_, id, value = TrQ(text), item_data] {
    if (auto* list = qobject_cast<QComboBox*>(view->Control(id))) list->addItem(value, item_data);
  });
}

void QtWindowPort::ListSelect(int id, int index) {
  Change([view = &view_, id, index] {
    if (auto* list = qobject_cast<QComboBox*>(view->Control(id))) {
      // An index outside the list clears the selection: with three entries, 3 and -1 both select
      // nothing. The count is taken when the change runs, after earlier ListAdd calls.
      list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
    }
  });
}

int QtWindowPort::ListSelectedData(int id) {
  return OnUi([&] {
    auto* list = qobject_cast<QComboBox*>(view_.Control(id));
    if (!list || list->currentIndex() < 0) return -1;
    return list->currentData().toInt();
  });
}

// Status calls go straight to status_ and do not pass through the queue of changes.
void QtWindowPort::StatusSetPos(int element, int position) { status_.SetPos(element, position); }

void QtWindowPort::StatusSetText(int element, std::string_view text) {
  status_.SetText(element, text);
}

void QtWindowPort::StatusSetShowText(int element, bool show) { status_.SetShowText(element, show); }

void QtWindowPort::StatusSetColor(int element, StatusColor which, std::uint32_t colorref) {
  status_.SetColor(element, which, colorref);
}

void QtWindowPort::ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) {
  const QString body = TrQ(text);
  const QString title = TrQ(caption);
  // The calling thread waits until the box is closed. The mutex is free meanwhile, so other
  // threads can go on queueing changes.
  OnUi([&] {
    QMessageBox box(icon == MessageIcon::kError ? QMessageBox::Critical : QMessageBox::NoIcon,
                    title, body, QMessageBox::Ok, &view_);
    box.exec();
  });
}

bool QtWindowPort::AskOkCancel(std::string_view text, std::string_view caption) {
  const QString body = TrQ(text);
  const QString title = TrQ(caption);
  return OnUi([&] {
    QMessageBox box(QMessageBox::Question, title, body, QMessageBox::Ok | QMessageBox::Cancel,
                    &view_);
    // Enter alone does not confirm; Esc counts as Cancel and gives false.
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
  });
}

std::optional<std::string> QtWindowPort::ChooseFile() {
  return OnUi([&]() -> std::optional<std::string> {
    const QString path =
        QFileDialog::getOpenFileName(&view_, QString(), QString(), TrQ(txt::kFileFilter));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
  });
}

void QtWindowPort::SetMenuDialogRunner(MenuDialogRunner runner) {
  std::lock_guard lock(menu_mutex_);
  menu_dialog_ = std::move(runner);
}

std::optional<std::array<std::uint8_t, 45>> QtWindowPort::RunMenuDialog(
    const DeviceIdentity& identity, const std::string& folder) {
  MenuDialogRunner runner;
  {
    std::lock_guard lock(menu_mutex_);
    // Copied so that the lock is not held while the dialog is open, which would block
    // SetMenuDialogRunner.
    runner = menu_dialog_;
  }
  if (!runner) return std::nullopt;
  return OnUi([&] { return runner(&view_, identity, folder); });
}

void QtWindowPort::PostToUi(std::function<void()> task) {
  {
    std::lock_guard lock(pending_->mutex);
    if (pending_->closed) return;
  }
  // Always queued, even from the UI thread, and independent of the queue of changes.
  QMetaObject::invokeMethod(&view_, std::move(task), Qt::QueuedConnection);
}

void QtWindowPort::Close() {
  {
    std::lock_guard lock(pending_->mutex);
    // Changes already queued are still applied; only new calls from other threads are refused.
    pending_->closed = true;
  }
  pending_->answered.notify_all();
}

}  // namespace velmora
