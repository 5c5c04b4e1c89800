/*
 * Keeps a window's whole state in memory: setters store what they are given under a control id or
 * a status element, and getters hand it back. Many calls also add a line to one event log, so the
 * order in which handlers did things can be read afterwards. File choices and the menu dialog's
 * outcome are supplied in advance and used when the code asks for them. One mutex guards all of
 * it, since worker threads call in as well as the UI thread.
 */
#include "app/recording_window_port.h"

#include "res/resource.h"

namespace velmora {
namespace {

// status_ is indexed directly with the element, so anything outside 0 to 3 is turned away first:
// the setters then do nothing and Status returns an empty record.
bool ValidElement(int element) { return element >= 0 && element < 4; }

}  // namespace

// Takes no lock itself: the caller must already hold mutex_, which also keeps a state change and
// its log line together.
void RecordingWindowPort::Log(std::string line) { events_.push_back(std::move(line)); }

void RecordingWindowPort::SetText(int id, std::string_view text) {
  std::lock_guard lock(mutex_);
  controls_[id].text = std::string(text);
  Log("text " + std::to_string(id) + " " + std::string(text));
}

std::string RecordingWindowPort::GetText(int id) {
  std::lock_guard lock(mutex_);
  return controls_[id].text;
}

void RecordingWindowPort::Enable(int id, bool enabled) {
  std::lock_guard lock(mutex_);
  controls_[id].enabled = enabled;
  Log((enabled ? "enable " : "disable ") + std::to_string(id));
}

bool RecordingWindowPort::IsEnabled(int id) {
  std::lock_guard lock(mutex_);
  return controls_[id].enabled;
}

void RecordingWindowPort::Show(int id, bool visible) {
  std::lock_guard lock(mutex_);
  controls_[id].visible = visible;
  Log((visible ? "show " : "hide ") + std::to_string(id));
}

bool RecordingWindowPort::IsVisible(int id) {
  std::lock_guard lock(mutex_);
  return controls_[id].visible;
}

void RecordingWindowPort::SetChecked(int id, bool checked) {
  std::lock_guard lock(mutex_);
  controls_[id].checked = checked;
  Log((checked ? "check " : "uncheck ") + std::to_string(id));
}

bool RecordingWindowPort::IsChecked(int id) {
  std::lock_guard lock(mutex_);
  return controls_[id].checked;
}

void RecordingWindowPort::ListClear(int id) {
  std::lock_guard lock(mutex_);
  controls_[id].entries.clear();
  // The old index would point into a list that is now empty.
  controls_[id].selection = -1;
  Log("list-clear " + std::to_string(id));
}

void RecordingWindowPort::ListAdd(int id, std::string_view text, int item_data) {
  std::lock_guard lock(mutex_);
  controls_[id].entries.emplace_back(std::string(text), item_data);
  Log("list-add " + std::to_string(id) + " " + std::string(text));
}

void RecordingWindowPort::ListSelect(int id, int index) {
  std::lock_guard lock(mutex_);
  auto& control = controls_[id];
  // An index outside the list becomes "no selection", while the log keeps the number asked for:
  // with two entries, index 2 stores -1 but logs 2.
  control.selection = index >= 0 && index < static_cast<int>(control.entries.size()) ? index : -1;
  Log("list-select " + std::to_string(id) + " " + std::to_string(index));
}

int RecordingWindowPort::ListSelectedData(int id) {
  std::lock_guard lock(mutex_);
  const auto& control = controls_[id];
  if (control.selection < 0) return -1;
  // Needs no upper bound check: ListSelect stores only valid indexes, ListAdd only appends and
  // ListClear resets the selection.
  return control.entries[control.selection].second;
}

void RecordingWindowPort::StatusSetPos(int element, int position) {
  std::lock_guard lock(mutex_);
  if (!ValidElement(element)) return;
  status_[element].position = position;
  // Each position is kept in order here but not logged, so Events cannot show where progress fell
  // between other calls.
  status_[element].positions.push_back(position);
}

void RecordingWindowPort::StatusSetText(int element, std::string_view text) {
  std::lock_guard lock(mutex_);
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
  if (ValidElement(element)) status_[element].colors[static_cast<int>(which)] = colorref;
}

void RecordingWindowPort::ShowMessage(std::string_view text, std::string_view caption,
                                      MessageIcon icon) {
  std::lock_guard lock(mutex_);
  messages_.push_back({std::string(text), std::string(caption), icon});
  Log("message " + std::string(text));
}

std::optional<std::string> RecordingWindowPort::ChooseFile() {
  std::lock_guard lock(mutex_);
  Log("choose-file");
  // An empty queue and a queued nullopt look the same to the caller: no file was chosen.
  if (file_choices_.empty()) return std::nullopt;
  auto choice = file_choices_.front();
  file_choices_.pop_front();
  return choice;
}

bool RecordingWindowPort::RunMenuDialog() {
  std::function<bool()> script;
  {
    std::lock_guard lock(mutex_);
    ++menu_dialog_runs_;
    Log("menu-dialog");
    // Copied under the lock and run after it is released, because a script that calls this port
    // would otherwise lock mutex_ a second time.
    script = menu_dialog_script_;
  }
  return script ? script() : false;
}

// Runs the task at once on the calling thread, without holding mutex_, so it has finished when
// this returns. A caller must not hold a lock the task takes: the download thread lets go of
// download_mutex before it posts FinishServerDownload.
void RecordingWindowPort::PostToUi(std::function<void()> task) { task(); }

void RecordingWindowPort::SetMenuDialogScript(std::function<bool()> script) {
  std::lock_guard lock(mutex_);
  menu_dialog_script_ = std::move(script);
}

int RecordingWindowPort::MenuDialogRuns() {
  std::lock_guard lock(mutex_);
  return menu_dialog_runs_;
}

RecordedControl RecordingWindowPort::Control(int id) {
  std::lock_guard lock(mutex_);
  return controls_[id];
}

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
  std::lock_guard lock(mutex_);
  // Only the marks move, within the clicked radio's own pair; no handler is called, so the caller
  // has to run it separately.
  auto uncheck = [this](int other) { controls_[other].checked = false; };
  if (id == IDC_RADIO_FULL_UPDATE) uncheck(IDC_RADIO_MENU);
  if (id == IDC_RADIO_MENU) uncheck(IDC_RADIO_FULL_UPDATE);
  if (id == IDC_RADIO_SOURCE_SERVER) uncheck(IDC_RADIO_SOURCE_LOCAL);
  if (id == IDC_RADIO_SOURCE_LOCAL) uncheck(IDC_RADIO_SOURCE_SERVER);
  controls_[id].checked = true;
  Log("click " + std::to_string(id));
}

}  // namespace velmora
