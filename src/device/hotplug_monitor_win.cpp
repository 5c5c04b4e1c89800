#include "device/hotplug_monitor.h"

namespace velmora {

// Windows has no wake-up here yet: the one-second scan finds the device.
std::unique_ptr<HotplugMonitor> HotplugMonitor::Start(std::function<void()>) { return nullptr; }

}  // namespace velmora
