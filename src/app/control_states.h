// The state of a window's controls kept without a screen: what the recorder
// of the tests and the console of velmora-cli answer when the logic reads a
// control back. Safe to use from any thread.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

struct RecordedControl {
  std::string text;
  bool enabled = true;
  bool visible = true;
  bool checked = false;
  std::vector<std::pair<std::string, int>> entries;  // list entries and item data
  int selection = -1;
};

class ControlStates {
 public:
  void SetText(int id, std::string_view text);
  std::string Text(int id);
  void SetEnabled(int id, bool enabled);
  bool Enabled(int id);
  void SetVisible(int id, bool visible);
  bool Visible(int id);
  void SetChecked(int id, bool checked);
  bool Checked(int id);
  void ListClear(int id);
  void ListAdd(int id, std::string_view text, int item_data);
  // An index outside the list leaves it without a selection.
  void ListSelect(int id, int index);
  // Item data of the selected entry; -1 when nothing is selected.
  int ListSelectedData(int id);
  RecordedControl Get(int id);

 private:
  std::mutex mutex_;
  std::map<int, RecordedControl> controls_;
};

}  // namespace velmora
