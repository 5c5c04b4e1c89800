/*
 * Turns the events of a running job into changes on the window's controls and into a trace that is
 * read once the job is over. Texts and progress go straight to the port. The start of writing
 * marks the device as written and locks the data controls, and a component that was updated or
 * failed frees them again. A job started from the dialog skips the locking, but its trace is kept
 * all the same.
 */
#include "app/window_job_observer.h"

#include "app/main_window.h"
#include "app/update_worker.h"
#include "device/result_codes.h"
#include "res/engine_texts.h"
#include "res/resource.h"
#include "res/texts.h"

namespace velmora {
namespace {

// The window's job follows the component being written, as the upload
// button's next use expects.
int JobOf(Component component) {
  // The -1 of the other components, such as the menu, makes WritingBegins leave m_nJob as it was.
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

void WindowStatusView::SetStatusText(TextId text) { window_.port.StatusSetText(0, text); }

void WindowStatusView::SetProgress(int percent) { window_.port.StatusSetPos(0, percent); }

void WindowStatusView::SetResultField(Component component, TextId text) {
  // A component without a field gets 0 here, and its text is dropped.
  if (const int field = ResultFieldOf(component)) window_.port.SetText(field, text);
}

void WindowStatusView::ShowErrorMessage(TextId text) {
  trace_.told = true;
  window_.port.ShowMessage(text, txt::kErrorCaption, MessageIcon::kError);
}

bool WindowStatusView::AskGoOnWithIncompleteBackup(std::string_view) {
  return window_.port.AskOkCancel(txt::kBackupIncompleteQuestion, txt::kMainCaption);
}

void WindowStatusView::WritingBegins(Component component) {
  window_.m_bDeviceWritten = true;
  trace_.wrote = true;
  if (const int job = JobOf(component); job >= 0) window_.m_nJob = job;
  if (!from_dialog_) {
    window_.port.StatusSetShowText(0, true);
    DisableDataControls(window_.port);
  }
}

void WindowStatusView::ErasingBegins() {
  window_.m_bDeviceWritten = true;
  trace_.wrote = true;
}

void WindowStatusView::ComponentEnded(Component component, const ComponentEnd& end,
                                      bool while_reading) {
  if (end.outcome == STEP_FAILED) (while_reading ? trace_.read_failed : trace_.write_failed) = true;
  // The first device error stays; a later component's error does not replace it.
  if (!trace_.device_error && end.device_error) trace_.device_error = end.device_error;
  // The data memory counts in the trace above, but its end must not touch the controls.
  if (component == Component::kDataMemory) return;
  if (end.outcome == STEP_UPDATED || end.outcome == STEP_FAILED) EnableDataControls(window_);
  if (end.outcome == STEP_UPDATED && component == Component::kMenu && !from_dialog_) {
    window_.port.Enable(IDC_CHECK_VERIFY, true);
    window_.port.Enable(IDC_OPEN_PACKAGE, false);
  }
}

}  // namespace velmora
