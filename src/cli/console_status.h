// What velmora-cli shows on standard error while a job runs: the status line
// texts, the progress (a bar redrawn in place on a terminal, a line every ten
// percent otherwise, for logs and pipes), the components' result texts and
// the messages a window would show in a box. The job's status
// (engine/job_status.h) is rendered on it as the window renders it on its
// controls.
#pragma once

#include <iosfwd>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "device/job_events.h"
#include "engine/job_status.h"

namespace velmora::cli {

class ConsoleStatus {
 public:
  // is_terminal chooses the redrawn bar.
  ConsoleStatus(std::ostream& out, bool is_terminal);
  // Standard error, with the bar when it is a terminal.
  ConsoleStatus();
  ~ConsoleStatus();

  // Position 0..100. A text is printed when it differs from the last one.
  void SetPos(int position);
  void SetText(std::string_view text);
  // "caption: text" (or the text alone).
  void ShowMessage(std::string_view text, std::string_view caption);
  // A result field's text, "Firmware:  Обновлено"; a blank text is kept, not printed.
  void SetField(Component component, std::string_view text);
  // A line of the command line's own (not a text of the window's).
  void PrintLine(std::string_view line);
  // Ends an open progress line so that what the verb prints next starts clean.
  void FinishLine();

  std::string Text() const;                      // the status line's last text
  std::string Message() const;                   // the last message shown; empty when none
  std::string Field(Component component) const;  // empty when never set

 private:
  void DrawBar();
  void EndBarLocked();

  mutable std::mutex mutex_;
  std::ostream& out_;
  bool terminal_;
  bool bar_open_ = false;
  std::string text_;
  int position_ = 0;
  int printed_position_ = 0;  // last percentage printed (plain output)
  std::string message_;
  std::map<Component, std::string> fields_;
};

// The console as a view of a job's status (engine/job_status.h).
class ConsoleStatusView : public StatusView {
 public:
  explicit ConsoleStatusView(ConsoleStatus& status) : status_(status) {}
  void SetStatusText(TextId text) override { status_.SetText(text); }
  void SetProgress(int percent) override { status_.SetPos(percent); }
  void SetResultField(Component component, TextId text) override {
    status_.SetField(component, text);
  }
  void ShowErrorMessage(TextId text) override;
  // The command line goes on; it says so.
  bool AskGoOnWithIncompleteBackup(std::string_view backup_name) override;

  // Keeps the first device error a component ended with.
  void ComponentEnded(Component component, const ComponentEnd& end, bool while_reading) override {
    if (!device_error_ && end.device_error) device_error_ = end.device_error;
  }

  // What the device said for the first component that failed because a
  // command failed; nothing when none did.
  const std::optional<DeviceErrorInfo>& DeviceError() const { return device_error_; }

 private:
  ConsoleStatus& status_;
  std::optional<DeviceErrorInfo> device_error_;
};

// A job's events on the console, as the window shows them.
class ConsoleJobObserver : public JobStatus {
 public:
  ConsoleJobObserver(ConsoleStatus& status, Options options)
      : JobStatus(view_, options), view_(status) {}

  // What the device said for the first component that failed because a
  // command failed; nothing when none did.
  const std::optional<DeviceErrorInfo>& DeviceError() const { return view_.DeviceError(); }

 private:
  ConsoleStatusView view_;
};

// The label of a component's result line, "Firmware:  "; empty for others.
std::string_view FieldLabel(Component component);

}  // namespace velmora::cli
