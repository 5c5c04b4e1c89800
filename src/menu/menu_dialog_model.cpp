/*
 * Keeps a selection for each menu setting and converts between list positions and the numbers
 * stored in the file. FillLists takes entries and values from the file, ApplyModelRules sets which
 * lists may be changed, and both saving and the send block read back through ValueOf. Locked lists
 * are saved and sent like the others.
 */
#include "menu/menu_dialog_model.h"

#include "device/model_catalogue.h"
#include "menu/settings_file.h"

namespace velmora {
namespace {

// Models whose firmware, once past its threshold, shows the whole extended menu.
constexpr int kFullMenuModel = 17;
// This model's menu has all extended settings but the sensitivity of the
// speedway, the filter indicator and the animation.
constexpr int kMostlyFullMenuModel = 22;

bool ExtendedEnabled(int byte, int model) {
  if (model == kFullMenuModel) return true;
  if (model == kMostlyFullMenuModel) return byte != 33 && byte != 35 && byte != 38;
  return byte == 34 || byte == 41;
}

}  // namespace

// Bytes 1, 2, 3, 4 give 1234. A byte above 9 carries into the next place: 1, 12, 0, 0 gives 2200.
int MenuFirmwareVersion(const std::array<std::uint8_t, 4>& v) {
  return 1000 * v[0] + 100 * v[1] + 10 * v[2] + v[3];
}

// The firmware must be above the model's threshold; one equal to it still leaves the extended
// settings locked.
bool MenuSettingEditable(int byte, int model, const std::array<std::uint8_t, 4>& fw_version) {
  if (byte < kFirstExtendedByte) return true;
  if (ModelFor(model).menu_fw_threshold >= MenuFirmwareVersion(fw_version)) return false;
  return ExtendedEnabled(byte, model);
}

void MenuDialogModel::OnInitDialog(int model, const std::array<std::uint8_t, 4>& fw_version) {
  FillLists(model);
  ApplyModelRules(model, fw_version);
}

void MenuDialogModel::FillLists(int model) {
  // One snapshot serves all lists, so they show the same state of the file.
  const SettingsFileSnapshot file = SettingsFileSnapshot::Load(folder_);
  for (int byte = 0; byte < kMenuSettingCount; ++byte) {
    MenuList& list = lists_[byte];
    const MenuSetting& s = MenuSettingAt(byte);
    list.entries = MenuListEntries(byte, model);
    list.file_value = file.ReadInt(kMenuSection, s.key, s.file_default);
    // Comes after the entries are set, because Select checks the position against their number.
    Select(byte, MenuValueToPosition(byte, list.file_value));
  }
}

void MenuDialogModel::ApplyModelRules(int model, const std::array<std::uint8_t, 4>& fw_version) {
  for (int byte = 0; byte < kMenuSettingCount; ++byte) {
    lists_[byte].enabled = MenuSettingEditable(byte, model, fw_version);
  }
}

void MenuDialogModel::Select(int byte, int position) {
  MenuList& list = lists_.at(static_cast<std::size_t>(byte));
  const bool inside = position >= 0 && position < static_cast<int>(list.entries.size());
  list.selection = inside ? position : -1;
}

int MenuDialogModel::ValueOf(int byte) const {
  const MenuList& list = List(byte);
  if (list.selection < 0) return list.file_value;
  return MenuPositionToValue(byte, list.selection);
}

std::array<std::uint8_t, kMenuSettingCount> MenuDialogModel::BuildSendBlock() const {
  std::array<std::uint8_t, kMenuSettingCount> bytes{};
  for (int byte = 0; byte < kMenuSettingCount; ++byte) {
    // Keeps the low 8 bits: a file value of -1 is sent as 255, and 256 as 0.
    bytes[byte] = static_cast<std::uint8_t>(ValueOf(byte));
  }
  return bytes;
}

bool MenuDialogModel::SaveLists() const {
  std::vector<std::pair<const char*, int>> values;
  for (int byte = 0; byte < kMenuSettingCount; ++byte) {
    values.emplace_back(MenuSettingAt(byte).key, ValueOf(byte));
  }
  return WriteProfileInts(folder_, kMenuSection, values);
}

bool MenuDialogModel::OnDefaults() {
  std::vector<std::pair<const char*, int>> values;
  for (int byte = 0; byte < kMenuSettingCount; ++byte) {
    const MenuSetting& s = MenuSettingAt(byte);
    values.emplace_back(s.key, s.button_default);
    // file_value keeps what was loaded; ValueOf gives the default because the position is now
    // selected.
    Select(byte, MenuValueToPosition(byte, s.button_default));
  }
  return WriteProfileInts(folder_, kMenuSection, values);
}

bool MenuDialogModel::OnOk() const { return SaveLists(); }

}  // namespace velmora
