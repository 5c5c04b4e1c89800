// The window's view of a job: the job's status (engine/job_status.h) shown on
// the controls (result fields, the status display, message boxes), and the
// data controls it locks and frees.
#pragma once

#include <optional>

#include "device/job_events.h"
#include "engine/job_status.h"

namespace velmora {

struct MainWindow;

// What the window saw of a job, for what it tells the user once the job is over.
struct JobTrace {
  bool wrote = false;         // blocks went to the device (writing or erasing began)
  bool write_failed = false;  // a component written or erased ended in a failure
  bool read_failed = false;   // a copy of device memory into a file ended early
  bool told = false;          // the job showed an error message of its own
  // What the device said for the first component that failed because a
  // command failed; nothing when none did.
  std::optional<DeviceErrorInfo> device_error;
};

// The window as a view of the job's status: the texts onto its controls, and
// the data controls locked while blocks go to the device and freed when a
// component ends.
class WindowStatusView : public StatusView {
 public:
  WindowStatusView(MainWindow& window, bool from_dialog)
      : window_(window), from_dialog_(from_dialog) {}

  void SetStatusText(TextId text) override;
  void SetProgress(int percent) override;
  void SetResultField(Component component, TextId text) override;
  void ShowErrorMessage(TextId text) override;
  // The question of an incomplete backup, OK or Cancel.
  bool AskGoOnWithIncompleteBackup(std::string_view backup_name) override;
  void WritingBegins(Component component) override;
  void ErasingBegins() override;
  void ComponentEnded(Component component, const ComponentEnd& end, bool while_reading) override;

  const JobTrace& Trace() const { return trace_; }

 private:
  MainWindow& window_;
  bool from_dialog_;
  JobTrace trace_;
};

class WindowJobObserver : public JobStatus {
 public:
  // from_dialog: a job of the menu settings button leaves the status display
  // and the controls alone until it ends.
  WindowJobObserver(MainWindow& window, Options options)
      : JobStatus(view_, options), view_(window, options.from_dialog) {}

  const JobTrace& Trace() const { return view_.Trace(); }

 private:
  WindowStatusView view_;
};

// The result field of a component (1041, 1042, 1043, 1046), 0 for others.
int ResultFieldOf(Component component);

}  // namespace velmora
