// The main window of velmora-cli: a WindowPort that keeps every control's
// state (so the window's logic can read back what it set) and shows the
// status display on the console. Status texts are printed when they change;
// progress is a redrawn bar on a terminal and plain percentage lines
// otherwise (logs, pipes). Message boxes are printed; there is no file
// chooser and no menu dialog; tasks for the UI thread run at once.
#pragma once

#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

#include "app/control_states.h"
#include "app/window_port.h"

namespace velmora::cli {

class ConsoleWindowPort : public WindowPort {
 public:
  // Status and messages go to out; is_terminal chooses the redrawn bar.
  ConsoleWindowPort(std::ostream& out, bool is_terminal);
  // Status to stderr, with the bar when stderr is a terminal.
  ConsoleWindowPort();
  ~ConsoleWindowPort() override;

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
  bool RunMenuDialog() override;
  void PostToUi(std::function<void()> task) override;

  // Entries of a list control, for verbs that offer its choices.
  std::vector<std::pair<std::string, int>> ListEntries(int id);
  // Ends an open progress line so that what the verb prints next starts clean.
  void FinishLine();

 private:
  struct Status {
    std::string text;
    int position = 0;
    int printed_position = 0;  // last percentage printed (plain output)
  };

  void DrawBar(int element);
  void EndBarLocked();

  std::mutex mutex_;
  std::ostream& out_;
  bool terminal_;
  bool bar_open_ = false;
  ControlStates controls_;
  Status status_[4];
};

}  // namespace velmora::cli
