// The controls of the menu settings dialog that show each byte of the block.
#pragma once

namespace velmora {

struct MenuControls {
  int list;   // the byte's list
  int label;  // its label, 0 where the label has no id of its own
};

// The controls of byte 0..44.
MenuControls MenuControlsOf(int byte);

}  // namespace velmora
