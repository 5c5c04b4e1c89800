// The menu settings dialog without its widgets: the 45 lists (entries,
// selection, enabled state), how they are filled from "Parameters.ini", which
// of them model and firmware let the user change, and what OK, "Сохранить" and
// "По умолч" do. The Qt view and velmora-cli both drive this model.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "menu/menu_layout.h"

namespace velmora {

struct MenuList {
  std::vector<std::string> entries;
  int selection = -1;  // -1: no entry selected
  bool enabled = true;
  // The file's value when the lists were filled; an unselected list gives it
  // back unchanged, so a value the list cannot show is never replaced by an
  // invented one.
  int file_value = 0;
};

// The firmware version as the threshold table counts it: 1000·d1 + 100·d2 +
// 10·d3 + d4, each byte taken unsigned.
int MenuFirmwareVersion(const std::array<std::uint8_t, 4>& fw_version);
// Whether the extended setting of `byte` (31..44) may be changed on a model
// with that firmware; bytes 0..30 always may.
bool MenuSettingEditable(int byte, int model, const std::array<std::uint8_t, 4>& fw_version);

class MenuDialogModel {
 public:
  // Over "Parameters.ini" of the folder (ending in a separator).
  explicit MenuDialogModel(std::string folder) : folder_(std::move(folder)) {}

  // The dialog's start for the identified device: FillLists, then ApplyModelRules.
  void OnInitDialog(int model, const std::array<std::uint8_t, 4>& fw_version);

  // Rebuilds every list for the model code and selects the file's values.
  void FillLists(int model);
  void ApplyModelRules(int model, const std::array<std::uint8_t, 4>& fw_version);

  const MenuList& List(int byte) const { return lists_.at(static_cast<std::size_t>(byte)); }
  // Selects a position; one outside the list leaves the list without a selection.
  void Select(int byte, int position);
  // The value the list stands for (see MenuList::file_value).
  int ValueOf(int byte) const;

  // Send bytes 0..44 from the lists (low 8 bits).
  std::array<std::uint8_t, kMenuSettingCount> BuildSendBlock() const;
  // Writes the 45 lists' values to the file; false at the first failed write.
  [[nodiscard]] bool SaveLists() const;
  // "По умолч": the default values into file and lists; false when the file
  // could not be written (the lists show the defaults all the same).
  bool OnDefaults();
  // OK: SaveLists; false when the file was not written. The values OK stands
  // for are BuildSendBlock's either way.
  [[nodiscard]] bool OnOk() const;

  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  std::array<MenuList, kMenuSettingCount> lists_;
};

}  // namespace velmora
