/*
 * Holds text, flags and list entries per control id behind one mutex. Each method keeps the lock
 * for its whole body, so threads may call them at the same time, but two calls in a row are not
 * one atomic step. The list methods set the selection either to -1 or to a valid index into the
 * entries.
 */
#include "app/control_states.h"

namespace velmora {

void ControlStates::SetText(int id, std::string_view text) {
  std::lock_guard lock(mutex_);
  controls_[id].text = std::string(text);
}

std::string ControlStates::Text(int id) {
  std::lock_guard lock(mutex_);
  return controls_[id].text;
}

void ControlStates::SetEnabled(int id, bool enabled) {
  std::lock_guard lock(mutex_);
  controls_[id].enabled = enabled;
}

bool ControlStates::Enabled(int id) {
  std::lock_guard lock(mutex_);
  return controls_[id].enabled;
}

void ControlStates::SetVisible(int id, bool visible) {
  std::lock_guard lock(mutex_);
  controls_[id].visible = visible;
}

bool ControlStates::Visible(int id) {
  std::lock_guard lock(mutex_);
  return controls_[id].visible;
}

void ControlStates::SetChecked(int id, bool checked) {
  std::lock_guard lock(mutex_);
  controls_[id].checked = checked;
}

bool ControlStates::Checked(int id) {
  std::lock_guard lock(mutex_);
  return controls_[id].checked;
}

void ControlStates::ListClear(int id) {
  std::lock_guard lock(mutex_);
  controls_[id].entries.clear();
  controls_[id].selection = -1;
}

void ControlStates::ListAdd(int id, std::string_view text, int item_data) {
  std::lock_guard lock(mutex_);
  controls_[id].entries.emplace_back(std::string(text), item_data);
}

void ControlStates::ListSelect(int id, int index) {
  std::lock_guard lock(mutex_);
  auto& control = controls_[id];
  // With three entries, 0 to 2 are kept, while -1 or 3 clears the selection.
  const bool in_range = index >= 0 && index < static_cast<int>(control.entries.size());
  control.selection = in_range ? index : -1;
}

int ControlStates::ListSelectedData(int id) {
  std::lock_guard lock(mutex_);
  const auto& control = controls_[id];
  if (control.selection < 0) return -1;
  // The index still fits because ListAdd only appends and ListClear resets the selection along
  // with the entries.
  return control.entries[control.selection].second;
}

RecordedControl ControlStates::Get(int id) {
  std::lock_guard lock(mutex_);
  // Copied under the lock, so the caller gets one consistent state.
  return controls_[id];
}

}  // namespace velmora
