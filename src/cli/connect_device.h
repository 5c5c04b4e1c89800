// The start of every verb that works on the device: find it, identify it as
// the window's search would, and open a session on it.
#pragma once

#include <memory>

#include "cli/cli.h"
#include "device/device_session.h"

namespace velmora::cli {

// A session on the identified device (old-type rule applied), or nothing
// after "No device found." (or "{}") has been printed; the caller then
// returns NoDeviceExitCode().
std::unique_ptr<DeviceSession> ConnectDevice(const GlobalOptions& options, bool wait);

// Counts code points, so that Cyrillic texts line up in columns.
int DisplayWidth(std::string_view text);
std::string PadRight(std::string_view text, int width);

}  // namespace velmora::cli
