// The --simulate option: "MODEL[,key=value...]" describes one virtual device.
// Keys: drive=N, model-byte=B, fw=VVVV, voice=VVVV, db=DDDDDD|CCDDDDDD,
// sig=VVVV, seed=N, image=DIR, latency-us=N, fail-read=AREA:ADDR[:N],
// bad-write=AREA:ADDR[:N], refuse-first-block, unplug-after=K, no-signature,
// arrive=SECONDS, leave=SECONDS (the device is plugged in that long after
// the start, and pulled that long after the start or, with arrive, after arriving).
// "replay=FILE[,drive=N]" instead answers from a recording (sim/replay_target.h).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/virtual_backend.h"
#include "platform/result.h"
#include "sim/virtual_device.h"

namespace velmora::sim {

// Keys given explicitly; an existing image folder must agree with them.
enum GivenKey : unsigned {
  kGivenFw = 1,
  kGivenDb = 2,
  kGivenVoice = 4,
  kGivenSig = 8,
  kGivenSeed = 16,
};

struct SimulateSpec {
  VirtualDeviceConfig device;
  int drive = 0;  // a replay: -1 until the recording says
  unsigned given = 0;
  std::string replay_file;  // answer from this recording instead
  VirtualPresence presence;  // when it is plugged in
};

// Parses one option value; the reason when it is malformed.
[[nodiscard]] Result<SimulateSpec> ParseSimulateSpec(const std::string& text);

// Builds the devices and attaches them to a new virtual backend, which the
// caller then uses for every device access (scans and sessions). When a
// device cannot be built (an unusable image folder, two devices on one drive
// or one folder) answers the reason; the caller must then not fall back on
// the host's drives.
[[nodiscard]] Result<std::shared_ptr<VirtualBackend>> AttachSimulatedDevices(
    const std::vector<SimulateSpec>& specs);

}  // namespace velmora::sim
