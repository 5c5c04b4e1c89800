/*
 * Gives the window's logic a console to act on. Control calls only read or change controls_, while
 * the status calls store each element's text and position and print them under mutex_. The
 * elements share a single open bar line: the one set last is drawn on it, and texts and messages
 * close it before they print. Questions and dialogs return at once with a refusal or no value.
 */
#include "cli/console_window_port.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>

namespace velmora::cli {
namespace {

constexpr int kBarWidth = 30;
// Plain output prints a line at every step of this many percent, and at 100.
constexpr int kPlainStep = 10;

// Guards the index into status_, which has four entries; callers ignore any other element.
bool ValidElement(int element) { return element >= 0 && element < 4; }

}  // namespace

ConsoleWindowPort::ConsoleWindowPort(std::ostream& out, bool is_terminal)
    : out_(out), terminal_(is_terminal) {}

ConsoleWindowPort::ConsoleWindowPort() : ConsoleWindowPort(std::cerr, ::isatty(2) == 1) {}

ConsoleWindowPort::~ConsoleWindowPort() { FinishLine(); }

void ConsoleWindowPort::SetText(int id, std::string_view text) { controls_.SetText(id, text); }
std::string ConsoleWindowPort::GetText(int id) { return controls_.Text(id); }
void ConsoleWindowPort::Enable(int id, bool enabled) { controls_.SetEnabled(id, enabled); }
bool ConsoleWindowPort::IsEnabled(int id) { return controls_.Enabled(id); }
void ConsoleWindowPort::Show(int id, bool visible) { controls_.SetVisible(id, visible); }
bool ConsoleWindowPort::IsVisible(int id) { return controls_.Visible(id); }
void ConsoleWindowPort::SetChecked(int id, bool checked) { controls_.SetChecked(id, checked); }
bool ConsoleWindowPort::IsChecked(int id) { return controls_.Checked(id); }
void ConsoleWindowPort::ListClear(int id) { controls_.ListClear(id); }
void ConsoleWindowPort::ListAdd(int id, std::string_view text, int item_data) {
  controls_.ListAdd(id, text, item_data);
}
void ConsoleWindowPort::ListSelect(int id, int index) { controls_.ListSelect(id, index); }
int ConsoleWindowPort::ListSelectedData(int id) { return controls_.ListSelectedData(id); }

// Returns a copy, so the caller's list does not follow later changes to the control.
std::vector<std::pair<std::string, int>> ConsoleWindowPort::ListEntries(int id) {
  return controls_.Get(id).entries;
}

void ConsoleWindowPort::StatusSetPos(int element, int position) {
  if (!ValidElement(element)) return;
  position = std::clamp(position, 0, 100);
  std::lock_guard lock(mutex_);
  auto& status = status_[element];
  const int before = status.position;
  status.position = position;
  if (terminal_) {
    // A bar that falls back to 0 after a finished run is the display resting, not a new run.
    if (position == 0 && !bar_open_) return;
    if (position != before || !bar_open_) DrawBar(element);
    if (position == 100) EndBarLocked();
    return;
  }
  // A new run starts below what was printed last: count its steps from 0 again.
  if (position < status.printed_position) status.printed_position = 0;
  // Each element counts its own steps: with element 0 printed at 40, element 1 still prints its
  // 10. On one element at 40, 49 stays silent (4 against 4) and 50 prints.
  const bool step = position / kPlainStep > status.printed_position / kPlainStep;
  if (step || (position == 100 && status.printed_position != 100)) {
    out_ << position << "%\n" << std::flush;
    status.printed_position = position;
  }
}

void ConsoleWindowPort::DrawBar(int element) {
  const auto& status = status_[element];
  // Rounds down: 33 gives 9 marks and 21 blanks.
  const int filled = status.position * kBarWidth / 100;
  out_ << "\r[" << std::string(filled, '#') << std::string(kBarWidth - filled, ' ') << "] ";
  out_.width(3);
  out_ << status.position << "% " << std::flush;
  bar_open_ = true;
}

// Does nothing without an open bar, so printing methods can call it every time. The caller holds
// mutex_, which one thread must not lock twice.
void ConsoleWindowPort::EndBarLocked() {
  if (!bar_open_) return;
  out_ << "\n" << std::flush;
  bar_open_ = false;
}

void ConsoleWindowPort::FinishLine() {
  std::lock_guard lock(mutex_);
  EndBarLocked();
}

void ConsoleWindowPort::StatusSetText(int element, std::string_view text) {
  if (!ValidElement(element)) return;
  std::lock_guard lock(mutex_);
  auto& status = status_[element];
  // Compared per element, so the same text on two elements is printed twice; a repeat on one is
  // dropped before it can cut a running bar.
  if (status.text == text) return;
  status.text = std::string(text);
  EndBarLocked();
  out_ << status.text << "\n" << std::flush;
}

void ConsoleWindowPort::StatusSetShowText(int, bool) {}

void ConsoleWindowPort::StatusSetColor(int, StatusColor, std::uint32_t) {}

// The icon is not shown, and a repeated message is printed again.
void ConsoleWindowPort::ShowMessage(std::string_view text, std::string_view caption,
                                    MessageIcon icon) {
  std::lock_guard lock(mutex_);
  EndBarLocked();
  if (!caption.empty()) out_ << caption << ": ";
  out_ << text << "\n" << std::flush;
}

// The command line asks nothing in the middle of a job: its questions are
// options given up front (erase --yes), so an unasked question is a no.
bool ConsoleWindowPort::AskOkCancel(std::string_view, std::string_view) { return false; }

std::optional<std::string> ConsoleWindowPort::ChooseFile() { return std::nullopt; }

bool ConsoleWindowPort::RunMenuDialog() { return false; }

// The task has finished when this returns. No lock is taken around it, so it may call the status
// methods; an empty function is skipped because calling one throws.
void ConsoleWindowPort::PostToUi(std::function<void()> task) {
  if (task) task();
}

}  // namespace velmora::cli
