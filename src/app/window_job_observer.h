// The window's view of a job: the job's events mapped onto the controls,
// exactly as the window has always shown a job (result fields, the status
// display, the data controls it locks and frees, message boxes).
#pragma once

#include <optional>

#include "device/job_events.h"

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

class WindowJobObserver : public JobObserver {
 public:
  struct Options {
    // A job of the menu settings button leaves the status display and the
    // controls alone until it ends.
    bool from_dialog = false;
    // The status text while device memory is copied into a file.
    TextId reading_text;
  };

  WindowJobObserver(MainWindow& window, Options options) : window_(window), options_(options) {}

  void OnStage(Component component, Stage stage) override;
  void OnProgress(std::uint64_t done, std::uint64_t total) override;
  void OnComponentEnded(Component component, const ComponentEnd& end) override;
  void OnNotice(TextId text, NoticeKind kind) override;
  // The question of an incomplete backup, OK or Cancel.
  bool OnBackupIncomplete(std::string_view backup_name) override;

  const JobTrace& Trace() const { return trace_; }

 private:
  MainWindow& window_;
  Options options_;
  Stage stage_ = Stage::kStarted;
  int last_position_ = -1;
  JobTrace trace_;
};

// The result field of a component (1041, 1042, 1043, 1046), 0 for others.
int ResultFieldOf(Component component);

}  // namespace velmora
