// Everything the search, the worker and the handlers do to the main window
// goes through this port, by control id (res/resource.h). Implementations:
// the Qt window (marshals onto the UI thread) and the recorder used by tests.
// Every call may come from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct DeviceIdentity;

// Colours are COLORREF values, 0x00BBGGRR.
enum class StatusColor { kBar, kBarBack, kTextOnBar, kTextOnBack };

enum class MessageIcon { kNone, kError };

class WindowPort {
 public:
  virtual ~WindowPort() = default;

  // Controls.
  virtual void SetText(int id, std::string_view text) = 0;
  virtual std::string GetText(int id) = 0;
  virtual void Enable(int id, bool enabled) = 0;
  virtual bool IsEnabled(int id) = 0;
  virtual void Show(int id, bool visible) = 0;
  virtual bool IsVisible(int id) = 0;
  virtual void SetChecked(int id, bool checked) = 0;
  virtual bool IsChecked(int id) = 0;

  // The voice-variant list and other drop-down lists.
  virtual void ListClear(int id) = 0;
  virtual void ListAdd(int id, std::string_view text, int item_data) = 0;
  virtual void ListSelect(int id, int index) = 0;
  // Item data of the selected entry; -1 when nothing is selected.
  virtual int ListSelectedData(int id) = 0;

  // The status display, four elements; only element 0 is on screen.
  virtual void StatusSetPos(int element, int position) = 0;
  virtual void StatusSetText(int element, std::string_view text) = 0;
  virtual void StatusSetShowText(int element, bool show) = 0;
  virtual void StatusSetColor(int element, StatusColor which, std::uint32_t colorref) = 0;

  // A modal message with an OK button; returns when the user has closed it.
  virtual void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) = 0;
  // A modal question with OK and Cancel; true when the user chose OK.
  virtual bool AskOkCancel(std::string_view text, std::string_view caption) = 0;
  // The file chooser filtered to "Bin file(*.bin)"; nothing when the user gives up.
  virtual std::optional<std::string> ChooseFile() = 0;
  // Runs the menu settings dialog modally over "Parameters.ini" of the folder
  // for the identified device; the 45 values chosen when closed with OK (the
  // dialog has then written them to the file), nothing when cancelled.
  virtual std::optional<std::array<std::uint8_t, 45>> RunMenuDialog(const DeviceIdentity& identity,
                                                                    const std::string& folder) = 0;
  // Runs a task on the UI thread later, without waiting for it (ports
  // without a UI thread run it at once).
  virtual void PostToUi(std::function<void()> task) = 0;

  // The window is going (called on the UI thread before its threads are
  // joined there): from then on no call waits for the UI thread. A message
  // box counts as closed, a question as cancelled, the file chooser and the
  // menu dialog as given up, a control's text or state as empty or off;
  // changes and posted tasks are dropped. A call already being answered on
  // the UI thread is answered in full.
  virtual void Close() {}
};

// The look the status display takes when the window is ready for a choice,
// and the look of the search: green on white.
void ApplyReadyLook(WindowPort& port, std::string_view text);

}  // namespace velmora
