// A range of device memory a job wrote, and what it left there: the SHA-256
// of the bytes the device held when the job ended, or nothing when that is
// not known (the write failed or stopped part-way). A backup's manifest keeps
// these as the state its job left the device in; a restore without a named
// backup looks for the one whose state the device still holds.
#pragma once

#include <cstdint>
#include <string>

#include "device/job_events.h"

namespace velmora {

struct WrittenRange {
  Component component = Component::kNone;
  std::uint8_t area = 0;    // AREA_FIRMWARE, AREA_DATA or AREA_SETTINGS
  std::uint32_t first = 0;  // device addresses, [first, end)
  std::uint32_t end = 0;
  std::string sha256;  // lowercase hex; empty: not known

  bool Known() const { return sha256.size() == 64; }
};

}  // namespace velmora
