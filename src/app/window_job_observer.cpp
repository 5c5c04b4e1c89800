#include "app/window_job_observer.h"

#include <chrono>
#include <thread>

#include "app/main_window.h"
#include "app/update_worker.h"
#include "device/result_codes.h"
#include "res/engine_texts.h"
#include "res/resource.h"
#include "res/texts.h"

namespace velmora {
namespace {

void BlankResultFields(WindowPort& port) {
  port.SetText(IDC_RESULT_FW, txt::kFourteenSpaces);
  port.SetText(IDC_RESULT_VOICE, txt::kFourteenSpaces);
  port.SetText(IDC_RESULT_DB, txt::kFourteenSpaces);
}

// The window's job follows the component being written, as the upload
// button's next use expects.
int JobOf(Component component) {
  switch (component) {
    case Component::kFirmware:
      return JOB_FIRMWARE;
    case Component::kVoice:
      return JOB_VOICE;
    case Component::kDatabase:
      return JOB_DATABASE;
    case Component::kSignature:
      return JOB_SIGNATURE;
    default:
      return -1;
  }
}

}  // namespace

int ResultFieldOf(Component component) {
  switch (component) {
    case Component::kFirmware:
      return IDC_RESULT_FW;
    case Component::kVoice:
      return IDC_RESULT_VOICE;
    case Component::kDatabase:
      return IDC_RESULT_DB;
    case Component::kSignature:
      return IDC_RESULT_SIG;
    default:
      return 0;
  }
}

void WindowJobObserver::OnStage(Component component, Stage stage) {
  WindowPort& port = window_.port;
  stage_ = stage;
  switch (stage) {
    case Stage::kStarted:
      BlankResultFields(port);
      return;
    case Stage::kWriting:
      window_.m_bDeviceWritten = true;
      trace_.wrote = true;
      if (const int job = JobOf(component); job >= 0) window_.m_nJob = job;
      if (const int field = ResultFieldOf(component)) port.SetText(field, txt::kUpdating);
      if (!options_.from_dialog) {
        port.StatusSetPos(0, 0);
        port.StatusSetText(0, "");
        port.StatusSetShowText(0, true);
        DisableDataControls(port);
      }
      return;
    case Stage::kVerifying:
      if (const int field = ResultFieldOf(component)) port.SetText(field, txt::kVerifying);
      return;
    case Stage::kReading:
      last_position_ = -1;
      port.StatusSetText(
          0, options_.reading_text.empty() ? txt::kCheckingVersion : options_.reading_text);
      return;
    case Stage::kErasing:
      window_.m_bDeviceWritten = true;
      trace_.wrote = true;
      return;
  }
}

void WindowJobObserver::OnProgress(std::uint64_t done, std::uint64_t total) {
  const int position = ProgressPercent(done, total);
  // A copy moves the bar by whole percent only: one call per change.
  if (stage_ == Stage::kReading) {
    if (position == last_position_) return;
    last_position_ = position;
  }
  window_.port.StatusSetPos(0, position);
}

void WindowJobObserver::OnNotice(TextId text, NoticeKind kind) {
  if (kind == NoticeKind::kErrorMessage) {
    trace_.told = true;
    window_.port.ShowMessage(text, txt::kErrorCaption, MessageIcon::kError);
  } else {
    window_.port.StatusSetText(0, text);
  }
}

bool WindowJobObserver::OnBackupIncomplete(std::string_view) {
  return window_.port.AskOkCancel(txt::kBackupIncompleteQuestion, txt::kMainCaption);
}

void WindowJobObserver::OnComponentEnded(Component component, const ComponentEnd& end) {
  WindowPort& port = window_.port;
  if (end.outcome == STEP_FAILED) {
    (stage_ == Stage::kReading ? trace_.read_failed : trace_.write_failed) = true;
  }
  if (!trace_.device_error && end.device_error) trace_.device_error = end.device_error;
  if (component == Component::kDataMemory) {
    if (stage_ == Stage::kReading) {
      port.StatusSetText(0, end.failure.empty() ? txt::kReady : end.failure);
    } else if (!end.failure.empty()) {
      port.StatusSetText(0, end.failure);
    }
    return;
  }
  const int field = ResultFieldOf(component);
  switch (end.outcome) {
    case STEP_SAME:
      if (field) port.SetText(field, txt::kSame);
      return;
    case STEP_REFUSED:
      port.StatusSetText(0, end.failure);
      if (field) port.SetText(field, txt::kVerifyError);
      return;
    case STEP_ABANDONED:
      return;
    case STEP_UPDATED:
      EnableDataControls(window_);
      if (component == Component::kMenu && !options_.from_dialog) {
        port.StatusSetPos(0, 100);
        port.StatusSetText(0, txt::kUpdated);
        port.Enable(IDC_CHECK_VERIFY, true);
        port.Enable(IDC_OPEN_PACKAGE, false);
      }
      if (field) port.SetText(field, txt::kUpdated);
      return;
    case STEP_FAILED:
      port.StatusSetText(0, end.failure);
      EnableDataControls(window_);
      // Long enough to be read before the next step writes over it.
      if (end.code == kCodeFileNotOpened) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      }
      if (field) port.SetText(field, txt::kVerifyError);
      return;
  }
}

}  // namespace velmora
