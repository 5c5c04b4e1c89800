// A window without a screen: keeps the state of every control and a log of
// every call, so tests can assert what the window would show.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "app/control_states.h"
#include "app/window_port.h"

namespace velmora {

struct RecordedStatus {
  int position = 0;
  std::string text;
  bool show_text = true;
  std::uint32_t colors[4] = {0, 0xFFFFFF, 0xFFFFFF, 0};
  std::vector<int> positions;      // every position set, in order
  std::vector<std::string> texts;  // every text set, in order
};

struct RecordedMessage {
  std::string text;
  std::string caption;
  MessageIcon icon = MessageIcon::kNone;
};

class RecordingWindowPort : public WindowPort {
 public:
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
  // As the Qt window's: from then on message boxes, questions and posted
  // tasks are logged as dropped, and questions answered Cancel.
  void Close() override;

  // Test helpers.
  bool Closed();
  RecordedControl Control(int id);
  RecordedStatus Status(int element);
  std::vector<RecordedMessage> Messages();
  std::vector<std::string> Events();  // one line per call, in order
  void QueueFileChoice(std::optional<std::string> choice);
  // The answers to the next questions, in order; without one a question is answered OK.
  void QueueAnswer(bool ok);
  std::vector<std::string> Questions();
  // Runs while a message box is up, on the thread that showed it: the call
  // returns when the hook does, as when the user closes the box.
  void SetMessageHook(std::function<void(const RecordedMessage&)> hook);
  // Sets a radio button checked and its group partners unchecked, as a click would.
  void ClickRadio(int id);
  // What the menu dialog does when run: change the file as a user would, and
  // answer OK (the chosen values) or Cancel (nothing). Without a script it cancels.
  using MenuDialogScript = std::function<std::optional<std::array<std::uint8_t, 45>>(
      const DeviceIdentity& identity, const std::string& folder)>;
  void SetMenuDialogScript(MenuDialogScript script);
  int MenuDialogRuns();

 private:
  void Log(std::string line);

  std::mutex mutex_;
  ControlStates controls_;
  RecordedStatus status_[4];
  std::vector<RecordedMessage> messages_;
  std::vector<std::string> events_;
  std::deque<std::optional<std::string>> file_choices_;
  std::deque<bool> answers_;
  std::vector<std::string> questions_;
  MenuDialogScript menu_dialog_script_;
  std::function<void(const RecordedMessage&)> message_hook_;
  int menu_dialog_runs_ = 0;
  bool closed_ = false;
};

}  // namespace velmora
