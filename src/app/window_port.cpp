/*
 * Resets element 0 of the status display: the bar goes to zero, then text and colours follow,
 * 0x008000 being green.
 */
#include "app/window_port.h"

namespace velmora {

void ApplyReadyLook(WindowPort& port, std::string_view text) {
  port.StatusSetPos(0, 0);
  port.StatusSetText(0, text);
  port.StatusSetShowText(0, true);
  port.StatusSetColor(0, StatusColor::kBarBack, 0xFFFFFF);
  port.StatusSetColor(0, StatusColor::kTextOnBar, 0xFFFFFF);
  port.StatusSetColor(0, StatusColor::kBar, 0x008000);
  port.StatusSetColor(0, StatusColor::kTextOnBack, 0x008000);
}

}  // namespace velmora
