// What a job's events show the user, decided once for the window and the
// command line alike: the status text, the progress, each component's result
// text and the error messages. A view only renders: the window onto its
// controls, the console onto standard error. What a view does beyond the
// texts (the window locks and frees its controls, and remembers what the job
// did) it does in the hooks.
#pragma once

#include <string_view>

#include "device/job_events.h"

namespace velmora {

class StatusView {
 public:
  virtual ~StatusView() = default;
  virtual void SetStatusText(TextId text) = 0;
  virtual void SetProgress(int percent) = 0;
  // A component's result field (firmware, voice, database, signature); a
  // view without a field for the component keeps or drops the text.
  virtual void SetResultField(Component component, TextId text) = 0;
  virtual void ShowErrorMessage(TextId text) = 0;
  // An incomplete backup: true when the job is to go on.
  virtual bool AskGoOnWithIncompleteBackup(std::string_view backup_name) = 0;

  // Blocks are about to go to the device for the component, after its
  // result text and the progress were reset.
  virtual void WritingBegins(Component component) {}
  virtual void ErasingBegins() {}
  // A component ended; called before its texts are shown. while_reading: it
  // was a copy of device memory into a file.
  virtual void ComponentEnded(Component component, const ComponentEnd& end, bool while_reading) {}
};

class JobStatus : public JobObserver {
 public:
  struct Options {
    // A job of the menu settings dialog leaves the status display alone
    // until it ends.
    bool from_dialog = false;
    // The status text while device memory is copied into a file (the
    // version check's text when empty).
    TextId reading_text;
  };

  JobStatus(StatusView& view, Options options) : view_(view), options_(options) {}

  void OnStage(Component component, Stage stage) override;
  void OnProgress(std::uint64_t done, std::uint64_t total) override;
  void OnComponentEnded(Component component, const ComponentEnd& end) override;
  void OnNotice(TextId text, NoticeKind kind) override;
  bool OnBackupIncomplete(std::string_view backup_name) override;

  const Options& StatusOptions() const { return options_; }

 private:
  StatusView& view_;
  Options options_;
  Stage stage_ = Stage::kStarted;
  int last_position_ = -1;
};

}  // namespace velmora
