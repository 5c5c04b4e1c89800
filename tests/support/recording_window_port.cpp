/*
 * Keeps what a user would see in a window and plays back what the user would do. Control setters
 * update the control state and then add a line to the log, while message boxes, questions, file
 * choices and the menu dialog get their outcome from a hook, queue or script that the test set up.
 * After Close these are dropped or cancelled, but the control setters go on working. The lock is
 * let go before a hook, script or posted task runs, so that these can call the window again.
 */
#include "support/recording_window_port.h"

#include "res/resource.h"

namespace velmora {
namespace {

// There are four status elements, so 0 to 3 are valid; -1 or 4 would index outside the array.
bool ValidElement(int element) { return element >= 0 && element < 4; }

}  // namespace

// The caller must already hold the mutex. Log does not take it, because its callers do and a
// second lock would deadlock.
void RecordingWindowPort::Log(std::string line) { events_.push_back(std::move(line)); }

// The log line is the word, the id and the text, so setting control 12 to Ready gives "text 12
// Ready". Tests that compare events depend on this form.
void RecordingWindowPort::SetText(int id, std::string_view text) {
  controls_.SetText(id, text);
  std::lock_guard lock(mutex_);
  Log("text " + std::to_string(id) + " " + std::string(text));
}

std::string RecordingWindowPort::GetText(int id) { return controls_.Text(id); }

void RecordingWindowPort::Enable(int id, bool enabled) {
  controls_.SetEnabled(id, enabled);
  std::lock_guard lock(mutex_);
  Log((enabled ? "enable " : "disable ") + std::to_string(id));
}

bool RecordingWindowPort::IsEnabled(int id) { return controls_.Enabled(id); }

void RecordingWindowPort::Show(int id, bool visible) {
  controls_.SetVisible(id, visible);
  std::lock_guard lock(mutex_);
  Log((visible ? "show " : "hide ") + std::to_string(id));
}

bool RecordingWindowPort::IsVisible(int id) { return controls_.Visible(id); }

void RecordingWindowPort::SetChecked(int id, bool checked) {
  controls_.SetChecked(id, checked);
  std::lock_guard lock(mutex_);
  Log((checked ? "check " : "uncheck ") + std::to_string(id));
}

bool RecordingWindowPort::IsChecked(int id) { return controls_.Checked(id); }

void RecordingWindowPort::ListClear(int id) {
  controls_.ListClear(id);
  std::lock_guard lock(mutex_);
  Log("list-clear " + std::to_string(id));
}

void RecordingWindowPort::ListAdd(int id, std::string_view text, int item_data) {
  controls_.ListAdd(id, text, item_data);
  std::lock_guard lock(mutex_);
  Log("list-add " + std::to_string(id) + " " + std::string(text));
}

void RecordingWindowPort::ListSelect(int id, int index) {
  controls_.ListSelect(id, index);
  std::lock_guard lock(mutex_);
  Log("list-select " + std::to_string(id) + " " + std::to_string(index));
}

int RecordingWindowPort::ListSelectedData(int id) { return controls_.ListSelectedData(id); }

// Positions are kept in the element's own history and not in the event log, unlike status texts.
void RecordingWindowPort::StatusSetPos(int element, int position) {
  std::lock_guard lock(mutex_);
  if (!ValidElement(element)) return;
  status_[element].position = position;
  status_[element].positions.push_back(position);
}

void RecordingWindowPort::StatusSetText(int element, std::string_view text) {
  std::lock_guard lock(mutex_);
  // An element out of range is ignored before anything is logged, so it leaves no trace.
  if (!ValidElement(element)) return;
  status_[element].text = std::string(text);
  status_[element].texts.emplace_back(text);
  Log("status " + std::to_string(element) + " " + std::string(text));
}

void RecordingWindowPort::StatusSetShowText(int element, bool show) {
  std::lock_guard lock(mutex_);
  if (ValidElement(element)) status_[element].show_text = show;
}

void RecordingWindowPort::StatusSetColor(int element, StatusColor which, std::uint32_t colorref) {
  std::lock_guard lock(mutex_);
  // The value of the color kind is used directly as the index into the element's colors.
  if (ValidElement(element)) status_[element].colors[static_cast<int>(which)] = colorref;
}

// Runs the hook on the calling thread and returns when it does. After Close the message leaves a
// line in the log but is not added to the messages and runs no hook.
void RecordingWindowPort::ShowMessage(std::string_view text, std::string_view caption,
                                      MessageIcon icon) {
  const RecordedMessage message{std::string(text), std::string(caption), icon};
  std::function<void(const RecordedMessage&)> hook;
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      Log("dropped message " + message.text);
      return;
    }
    messages_.push_back(message);
    Log("message " + message.text);
    // Copied under the lock so that the call below needs no lock and the hook may even replace
    // itself.
    hook = message_hook_;
  }
  if (hook) hook(message);
}

void RecordingWindowPort::SetMessageHook(std::function<void(const RecordedMessage&)> hook) {
  std::lock_guard lock(mutex_);
  message_hook_ = std::move(hook);
}

// Answers are used up in order: with Cancel and then OK queued, the first question gets Cancel,
// the second OK, and later ones OK by default. A question after Close uses up no answer and is not
// added to the questions.
bool RecordingWindowPort::AskOkCancel(std::string_view text, std::string_view) {
  std::lock_guard lock(mutex_);
  if (closed_) {
    Log("dropped question " + std::string(text));
    return false;
  }
  questions_.emplace_back(text);
  Log("question " + std::string(text));
  if (answers_.empty()) return true;
  const bool ok = answers_.front();
  answers_.pop_front();
  return ok;
}

void RecordingWindowPort::QueueAnswer(bool ok) {
  std::lock_guard lock(mutex_);
  answers_.push_back(ok);
}

std::vector<std::string> RecordingWindowPort::Questions() {
  std::lock_guard lock(mutex_);
  return questions_;
}

// Logged even after Close. An empty queue and a queued empty choice look the same to the caller:
// no file was chosen.
std::optional<std::string> RecordingWindowPort::ChooseFile() {
  std::lock_guard lock(mutex_);
  Log("choose-file");
  if (closed_ || file_choices_.empty()) return std::nullopt;
  auto choice = file_choices_.front();
  file_choices_.pop_front();
  return choice;
}

// A run counts once the window is known to be open, even if there is no script and the dialog
// cancels. After Close it is neither counted nor logged.
std::optional<std::array<std::uint8_t, 45>> RecordingWindowPort::RunMenuDialog(
    const DeviceIdentity& identity, const std::string& folder) {
  MenuDialogScript script;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return std::nullopt;
    ++menu_dialog_runs_;
    Log("menu-dialog");
    script = menu_dialog_script_;
  }
  if (!script) return std::nullopt;
  return script(identity, folder);
}

// Runs the task at once on the calling thread instead of queueing it, so its effects are there
// when this returns.
void RecordingWindowPort::PostToUi(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      Log("dropped task");
      return;
    }
  }
  // Called without the lock, since a task that sets a control or shows a message takes it again.
  task();
}

void RecordingWindowPort::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  Log("close");
}

bool RecordingWindowPort::Closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

void RecordingWindowPort::SetMenuDialogScript(MenuDialogScript script) {
  std::lock_guard lock(mutex_);
  menu_dialog_script_ = std::move(script);
}

int RecordingWindowPort::MenuDialogRuns() {
  std::lock_guard lock(mutex_);
  return menu_dialog_runs_;
}

RecordedControl RecordingWindowPort::Control(int id) { return controls_.Get(id); }

// An element out of range gives a default status instead of an error.
RecordedStatus RecordingWindowPort::Status(int element) {
  std::lock_guard lock(mutex_);
  return ValidElement(element) ? status_[element] : RecordedStatus{};
}

std::vector<RecordedMessage> RecordingWindowPort::Messages() {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<std::string> RecordingWindowPort::Events() {
  std::lock_guard lock(mutex_);
  return events_;
}

void RecordingWindowPort::QueueFileChoice(std::optional<std::string> choice) {
  std::lock_guard lock(mutex_);
  file_choices_.push_back(std::move(choice));
}

void RecordingWindowPort::ClickRadio(int id) {
  // Goes straight to the control state, so a click leaves one line in the log and no separate
  // uncheck line for its partner.
  auto uncheck = [this](int other) { controls_.SetChecked(other, false); };
  if (id == IDC_RADIO_FULL_UPDATE) uncheck(IDC_RADIO_MENU);
  if (id == IDC_RADIO_MENU) uncheck(IDC_RADIO_FULL_UPDATE);
  if (id == IDC_RADIO_SOURCE_SERVER) uncheck(IDC_RADIO_SOURCE_LOCAL);
  if (id == IDC_RADIO_SOURCE_LOCAL) uncheck(IDC_RADIO_SOURCE_SERVER);
  // Also reached by an id outside the two pairs, which is then checked without unchecking
  // anything.
  controls_.SetChecked(id, true);
  std::lock_guard lock(mutex_);
  Log("click " + std::to_string(id));
}

}  // namespace velmora
