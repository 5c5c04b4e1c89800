// Wake-ups for a search: the host says when a SCSI generic node comes or
// goes, so that a device plugged in is found at once instead of at the next
// one-second scan. Only a hint: the scan decides what is there, and where the
// host tells nothing the scan alone finds the device.
#pragma once

#include <functional>
#include <memory>

namespace velmora {

class HotplugMonitor {
 public:
  virtual ~HotplugMonitor() = default;

  // Starts watching on a thread of its own, calling `wake` (from that thread)
  // at each event; nothing when the host offers no such events (no udev, or
  // its netlink socket cannot be had). Ends when the object is destroyed.
  static std::unique_ptr<HotplugMonitor> Start(std::function<void()> wake);
};

}  // namespace velmora
