// The main window as the scan, the workers and the handlers reach it.
// Calls on the UI thread run at once. From other threads, a change (a text,
// enabling, visibility, a check, a list) is queued for the UI thread and the
// caller goes on: a worker never waits for a repaint. Whether a button is
// checked is answered at once when no change of a check is on its way. Every
// other question (a text, a state, a message box) is carried over and waited
// for, and the UI thread first applies every change queued before it, as it
// does first thing in any call of its own: whoever asks sees what was set, in
// the order it was set. The status display skips the trip when nothing would
// change. Once the port is closed (the window is going) nothing waits for
// the UI thread any more, so that it can join the threads that call here.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "app/window_port.h"
#include "widgets/status_display.h"

class QAbstractButton;
class QWidget;

namespace velmora {

class MainWindowView;

class QtWindowPort : public WindowPort {
 public:
  explicit QtWindowPort(MainWindowView& view);

  void SetText(int id, std::string_view text) override;
  std::string GetText(int id) override;
  void Enable(int id, bool enabled) override;
  bool IsEnabled(int id) override;
  void Show(int id, bool visible) override;
  bool IsVisible(int id) override;
  void SetChecked(int id, bool checked) override;
  bool IsChecked(int id) override;
  void ListClear(int id) override;
  void ListAdd(int id, std::string_view text, int item_data) override;
  void ListSelect(int id, int index) override;
  int ListSelectedData(int id) override;
  void StatusSetPos(int element, int position) override;
  void StatusSetText(int element, std::string_view text) override;
  void StatusSetShowText(int element, bool show) override;
  void StatusSetColor(int element, StatusColor which, std::uint32_t colorref) override;
  void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override;
  bool AskOkCancel(std::string_view text, std::string_view caption) override;
  std::optional<std::string> ChooseFile() override;
  std::optional<std::array<std::uint8_t, 45>> RunMenuDialog(const DeviceIdentity& identity,
                                                            const std::string& folder) override;
  void PostToUi(std::function<void()> task) override;
  void Close() override;

  // The menu settings dialog, run modally over the window; the chosen values
  // when closed with OK. Until one is set the dialog counts as cancelled.
  using MenuDialogRunner = std::function<std::optional<std::array<std::uint8_t, 45>>(
      QWidget* parent, const DeviceIdentity& identity, const std::string& folder)>;
  void SetMenuDialogRunner(MenuDialogRunner runner);

  StatusDisplay& Status() { return status_; }

 private:
  // Changes from other threads, in the order they were made, and the checked
  // state of the buttons other threads have asked about, kept by the buttons'
  // own signal on the UI thread.
  struct Pending {
    std::mutex mutex;
    struct Queued {
      std::function<void()> change;
      bool checks;
    };
    std::deque<Queued> changes;
    int unapplied_checks = 0;  // SetChecked changes queued or being applied
    bool wake_posted = false;
    std::map<int, bool> checked;
    // Calls carried over to the UI thread and waited for: each is answered,
    // or dropped unanswered when the port closes before the UI thread takes it.
    std::condition_variable answered;
    bool closed = false;
  };
  static void ApplyPending(Pending& pending);
  void KeepChecked(int id, QAbstractButton* button);

  // Runs the task on the UI thread and waits for its result; the result of
  // a value-initialised type when the port is closed before it ran.
  template <typename F>
  auto OnUi(F&& task);
  // `checks`: the change may check or uncheck a button.
  void Change(std::function<void()> change, bool checks = false);

  MainWindowView& view_;
  // Shared with the posted wake-up, which may outlive a port closed first.
  std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
  StatusDisplay status_;
  std::mutex menu_mutex_;
  MenuDialogRunner menu_dialog_;
};

}  // namespace velmora
