// The start of every verb that works on the device: find it, identify it as
// the window's scan would, and make it the device of the shared state.
#pragma once

#include "cli/cli.h"

namespace velmora::cli {

// The drive of the identified device, or -1 after "No device found." has been
// printed (the caller returns NoDeviceExitCode()).
int ConnectDevice(const GlobalOptions& options, bool wait);

// Counts code points, so that Cyrillic texts line up in columns.
int DisplayWidth(std::string_view text);
std::string PadRight(std::string_view text, int width);

}  // namespace velmora::cli
