/*
 * Turns a job's events into calls on a view: result fields, progress bar and status text. OnStage
 * remembers the latest stage, and OnProgress and OnComponentEnded depend on it to tell a read from
 * a write or an erase, so a stage has to be announced before its progress and its end.
 */
#include "engine/job_status.h"

#include <chrono>
#include <thread>

#include "device/result_codes.h"
#include "res/texts.h"

namespace velmora {

void JobStatus::OnStage(Component component, Stage stage) {
  stage_ = stage;
  switch (stage) {
    case Stage::kStarted:
      for (Component c : {Component::kFirmware, Component::kVoice, Component::kDatabase}) {
        view_.SetResultField(c, txt::kFourteenSpaces);
      }
      return;
    case Stage::kWriting:
      view_.SetResultField(component, txt::kUpdating);
      if (!options_.from_dialog) {
        view_.SetProgress(0);
        view_.SetStatusText("");
      }
      view_.WritingBegins(component);
      return;
    case Stage::kVerifying:
      view_.SetResultField(component, txt::kVerifying);
      return;
    case Stage::kReading:
      // No percentage equals -1, so the first report of a new read moves the bar even at 0.
      last_position_ = -1;
      view_.SetStatusText(options_.reading_text.empty() ? txt::kCheckingVersion
                                                        : options_.reading_text);
      return;
    case Stage::kErasing:
      view_.ErasingBegins();
      return;
  }
}

void JobStatus::OnProgress(std::uint64_t done, std::uint64_t total) {
  const int position = ProgressPercent(done, total);
  // A copy moves the bar by whole percent only: one call per change.
  if (stage_ == Stage::kReading) {
    // Two reports in a row that both come to 41 percent move the bar once; outside a read, each
    // report is passed on.
    if (position == last_position_) return;
    last_position_ = position;
  }
  view_.SetProgress(position);
}

void JobStatus::OnNotice(TextId text, NoticeKind kind) {
  if (kind == NoticeKind::kErrorMessage) {
    view_.ShowErrorMessage(text);
  } else {
    view_.SetStatusText(text);
  }
}

bool JobStatus::OnBackupIncomplete(std::string_view backup_name) {
  return view_.AskGoOnWithIncompleteBackup(backup_name);
}

void JobStatus::OnComponentEnded(Component component, const ComponentEnd& end) {
  view_.ComponentEnded(component, end, stage_ == Stage::kReading);
  if (component == Component::kDataMemory) {
    // A finished read returns the status to ready, whereas a successful erase leaves the text as
    // it stands.
    if (stage_ == Stage::kReading) {
      view_.SetStatusText(end.failure.empty() ? txt::kReady : end.failure);
    } else if (!end.failure.empty()) {
      view_.SetStatusText(end.failure);
    }
    return;
  }
  switch (end.outcome) {
    case STEP_SAME:
      view_.SetResultField(component, txt::kSame);
      return;
    case STEP_REFUSED:
      view_.SetStatusText(end.failure);
      view_.SetResultField(component, txt::kVerifyError);
      return;
    case STEP_ABANDONED:
      // The result field and status text are left untouched here; the view has already had the end
      // through ComponentEnded.
      return;
    case STEP_UPDATED:
      if (component == Component::kMenu && !options_.from_dialog) {
        view_.SetProgress(100);
        view_.SetStatusText(txt::kUpdated);
      }
      view_.SetResultField(component, txt::kUpdated);
      return;
    case STEP_FAILED:
      view_.SetStatusText(end.failure);
      // Long enough to be read before the next step writes over it.
      if (end.code == kCodeFileNotOpened) {
        // The pause blocks the calling thread, so the job waits with it, and the result field
        // changes only afterwards.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      }
      view_.SetResultField(component, txt::kVerifyError);
      return;
  }
}

}  // namespace velmora
