// The controls of the main window (template 102) in template order, which is
// also their tab order: kind, id, text, place and size in dialog units.
#pragma once

#include <span>
#include <string_view>

namespace velmora {

enum class ControlKind {
  kRadio,
  kPushButton,
  kGroupBox,   // a titled frame around other controls
  kCellFrame,  // a frame without a title (the result table's cells)
  kLabel,
  kPicture,
  kEdit,  // read-only, bordered, scrolls sideways
  kStatusBar,
  kCheckBox,
  kDropList,
};

inline constexpr int kNoId = -1;

struct ControlTemplate {
  ControlKind kind;
  int id;
  std::string_view text;
  int x, y, width, height;
  bool hidden = false;
  bool group_start = false;  // radio buttons: the first of a group
};

// Client area of the window, in dialog units.
inline constexpr int kMainWindowWidth = 263;
inline constexpr int kMainWindowHeight = 372;

std::span<const ControlTemplate> MainWindowTemplate();

// What assistive technology calls a control that shows no text of its own,
// or a value rather than what it is (a text id); empty for the controls
// whose text names them.
std::string_view AccessibleNameOf(int id);

}  // namespace velmora
