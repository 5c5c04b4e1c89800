// The --simulate option: "MODEL[,key=value...]" describes one virtual device.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/virtual_backend.h"
#include "sim/virtual_device.h"

namespace velmora::sim {

struct SimulateSpec {
  VirtualDeviceConfig device;
  int drive = 0;
};

// Parses one option value; on a malformed one returns nothing and says why in *error.
std::optional<SimulateSpec> ParseSimulateSpec(const std::string& text, std::string* error);

// Builds the devices, attaches them to a virtual backend and makes it the
// backend of every device access. Returns the backend so callers can reach
// the devices.
std::shared_ptr<VirtualBackend> AttachSimulatedDevices(const std::vector<SimulateSpec>& specs);

}  // namespace velmora::sim
