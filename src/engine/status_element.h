// One element of the status display, as the job driver found it for the
// device's drive slot. An element of -1 (the drive holds no slot) shows nothing.
#pragma once

#include <string_view>

#include "app/window_port.h"

namespace velmora {

struct StatusElement {
  WindowPort& port;
  int index = -1;

  void SetPos(int position) const {
    if (index >= 0) port.StatusSetPos(index, position);
  }
  void SetText(std::string_view text) const {
    if (index >= 0) port.StatusSetText(index, text);
  }
  void SetShowText(bool show) const {
    if (index >= 0) port.StatusSetShowText(index, show);
  }
};

}  // namespace velmora
