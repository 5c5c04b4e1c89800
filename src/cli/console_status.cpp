/*
 * Prints a job's progress, status texts, messages and component results on one stream, and turns
 * the job's events into those prints. Output is whole lines except for the bar, which is redrawn
 * on a line left open; bar_open_ remembers that line, and calls that print text close it first.
 * One mutex covers the stored state and the printing, so lines from different threads do not mix.
 * The stage the observer was last told decides how later progress and data memory results are
 * shown.
 */
#include "cli/console_status.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "device/result_codes.h"
#include "platform/language.h"
#include "res/texts.h"

namespace velmora::cli {
namespace {

constexpr int kBarWidth = 30;
// Plain output prints a line at every step of this many percent, and at 100.
constexpr int kPlainStep = 10;

}  // namespace

// Labels are padded to eleven characters, so the texts behind them line up. Other components get
// an empty label, on which SetField stores the text without printing it.
std::string_view FieldLabel(Component component) {
  switch (component) {
    case Component::kFirmware:
      return "Firmware:  ";
    case Component::kVoice:
      return "Voice:     ";
    case Component::kDatabase:
      return "Database:  ";
    case Component::kSignature:
      return "Signature: ";
    default:
      return {};
  }
}

ConsoleStatus::ConsoleStatus(std::ostream& out, bool is_terminal)
    : out_(out), terminal_(is_terminal) {}

ConsoleStatus::ConsoleStatus() : ConsoleStatus(std::cerr, ::isatty(2) == 1) {}

ConsoleStatus::~ConsoleStatus() { FinishLine(); }

void ConsoleStatus::SetPos(int position) {
  // Without the clamp a position above 100 would give DrawBar a negative count of blanks, which
  // std::string takes as a huge size.
  position = std::clamp(position, 0, 100);
  std::lock_guard lock(mutex_);
  const int before = position_;
  position_ = position;
  if (terminal_) {
    // A bar that falls back to 0 after a finished run is the display resting, not a new run.
    if (position == 0 && !bar_open_) return;
    if (position != before || !bar_open_) DrawBar();
    if (position == 100) EndBarLocked();
    return;
  }
  // A new run starts below what was printed last: count its steps from 0 again.
  if (position < printed_position_) printed_position_ = 0;
  // Whole tens are compared, not distances: after 23 was printed, 29 stays silent (2 against 2)
  // and 30 prints (3 against 2).
  const bool step = position / kPlainStep > printed_position_ / kPlainStep;
  if (step || (position == 100 && printed_position_ != 100)) {
    out_ << position << "%\n" << std::flush;
    printed_position_ = position;
  }
}

// Needs mutex_ held. The division rounds down, so 50 fills 15 of the 30 cells and 99 fills 29; the
// bar is full only at 100.
void ConsoleStatus::DrawBar() {
  const int filled = position_ * kBarWidth / 100;
  out_ << "\r[" << std::string(filled, '#') << std::string(kBarWidth - filled, ' ') << "] ";
  // The width applies to the next output alone. Padding the number to three places keeps each
  // redraw as long as the last, so nothing of the old bar is left behind.
  out_.width(3);
  out_ << position_ << "% " << std::flush;
  bar_open_ = true;
}

void ConsoleStatus::EndBarLocked() {
  if (!bar_open_) return;
  out_ << "\n" << std::flush;
  bar_open_ = false;
}

void ConsoleStatus::FinishLine() {
  std::lock_guard lock(mutex_);
  EndBarLocked();
}

void ConsoleStatus::SetText(std::string_view text) {
  std::lock_guard lock(mutex_);
  // Checked before the bar is closed, so repeating a text does not break a running bar.
  if (text_ == text) return;
  text_ = std::string(text);
  EndBarLocked();
  // Shown in the chosen language; Text() keeps the text as the job gave it.
  out_ << Tr(text_) << "\n" << std::flush;
}

void ConsoleStatus::ShowMessage(std::string_view text, std::string_view caption) {
  std::lock_guard lock(mutex_);
  message_ = std::string(text);
  EndBarLocked();
  if (!caption.empty()) out_ << Tr(caption) << ": ";
  out_ << Tr(text) << "\n" << std::flush;
}

void ConsoleStatus::PrintLine(std::string_view line) {
  std::lock_guard lock(mutex_);
  EndBarLocked();
  out_ << line << "\n" << std::flush;
}

void ConsoleStatus::SetField(Component component, std::string_view text) {
  std::lock_guard lock(mutex_);
  // Stored before the checks below, so Field() also gives back blanks and the texts of components
  // without a label.
  fields_[component] = std::string(text);
  const std::string_view label = FieldLabel(component);
  // Name the component whose progress follows.
  if (label.empty() || text.find_first_not_of(' ') == std::string_view::npos) return;
  EndBarLocked();
  out_ << label << Tr(text) << "\n" << std::flush;
}

std::string ConsoleStatus::Text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

std::string ConsoleStatus::Message() const {
  std::lock_guard lock(mutex_);
  return message_;
}

std::string ConsoleStatus::Field(Component component) const {
  std::lock_guard lock(mutex_);
  auto it = fields_.find(component);
  return it == fields_.end() ? std::string() : it->second;
}

void ConsoleJobObserver::OnStage(Component component, Stage stage) {
  stage_ = stage;
  switch (stage) {
    case Stage::kStarted:
      for (Component c : {Component::kFirmware, Component::kVoice, Component::kDatabase}) {
        status_.SetField(c, txt::kFourteenSpaces);
      }
      return;
    case Stage::kWriting:
      status_.SetField(component, txt::kUpdating);
      if (!options_.from_dialog) {
        status_.SetPos(0);
        status_.SetText("");
      }
      return;
    case Stage::kVerifying:
      status_.SetField(component, txt::kVerifying);
      return;
    case Stage::kReading:
      // Starts below the scale, so the first percentage of a new read gets through even when it
      // equals the last one of the read before.
      last_position_ = -1;
      status_.SetText(options_.reading_text.empty() ? txt::kCheckingVersion
                                                    : options_.reading_text);
      return;
    case Stage::kErasing:
      return;
  }
}

void ConsoleJobObserver::OnProgress(std::uint64_t done, std::uint64_t total) {
  const int position = ProgressPercent(done, total);
  if (stage_ == Stage::kReading) {
    // While reading, a bar closed by a text comes back only once the percentage moves.
    if (position == last_position_) return;
    last_position_ = position;
  }
  status_.SetPos(position);
}

void ConsoleJobObserver::OnNotice(TextId text, NoticeKind kind) {
  if (kind == NoticeKind::kErrorMessage) {
    status_.ShowMessage(text, txt::kErrorCaption);
  } else {
    status_.SetText(text);
  }
}

bool ConsoleJobObserver::OnBackupIncomplete(std::string_view backup_name) {
  status_.PrintLine("velmora-cli: the backup " + std::string(backup_name) +
                    " is incomplete (ranges the device did not give are marked in its "
                    "manifest); going on");
  return true;
}

void ConsoleJobObserver::OnComponentEnded(Component component, const ComponentEnd& end) {
  if (!device_error_ && end.device_error) device_error_ = end.device_error;
  // Data memory has no result field here: its end goes to the status line. After a read that is
  // the ready text or the failure; otherwise a success leaves the line as it is.
  if (component == Component::kDataMemory) {
    if (stage_ == Stage::kReading) {
      status_.SetText(end.failure.empty() ? txt::kReady : end.failure);
    } else if (!end.failure.empty()) {
      status_.SetText(end.failure);
    }
    return;
  }
  switch (end.outcome) {
    case STEP_SAME:
      status_.SetField(component, txt::kSame);
      return;
    case STEP_REFUSED:
      status_.SetText(end.failure);
      status_.SetField(component, txt::kVerifyError);
      return;
    case STEP_ABANDONED:
      return;
    case STEP_UPDATED:
      if (component == Component::kMenu && !options_.from_dialog) {
        status_.SetPos(100);
        status_.SetText(txt::kUpdated);
      }
      status_.SetField(component, txt::kUpdated);
      return;
    case STEP_FAILED:
      status_.SetText(end.failure);
      // Long enough to be read before the next step writes over it.
      if (end.code == kCodeFileNotOpened) {
        // Holds up the calling thread only; SetText has already let go of mutex_, so other threads
        // can still print.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      }
      status_.SetField(component, txt::kVerifyError);
      return;
  }
}

}  // namespace velmora::cli
