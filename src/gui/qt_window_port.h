// The main window as the scan, the workers and the handlers reach it. Calls
// from other threads are carried over to the UI thread and waited for, so a
// change is on screen before the caller goes on; calls on the UI thread run
// at once. The status display skips the trip when nothing would change.
#pragma once

#include <functional>
#include <mutex>

#include "app/window_port.h"
#include "widgets/status_display.h"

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

  // The menu settings dialog, run modally over the window; the chosen values
  // when closed with OK. Until one is set the dialog counts as cancelled.
  using MenuDialogRunner = std::function<std::optional<std::array<std::uint8_t, 45>>(
      QWidget* parent, const DeviceIdentity& identity, const std::string& folder)>;
  void SetMenuDialogRunner(MenuDialogRunner runner);

  StatusDisplay& Status() { return status_; }

 private:
  template <typename F>
  auto OnUi(F&& task);

  MainWindowView& view_;
  StatusDisplay status_;
  std::mutex menu_mutex_;
  MenuDialogRunner menu_dialog_;
};

}  // namespace velmora
