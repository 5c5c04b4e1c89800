// What one run of a job works with: the session of its device, the options
// it was given, where its events go, the token that may stop it, and its
// comparison buffers.
#pragma once

#include <array>

#include "device/job_events.h"
#include "engine/comparison_buffers.h"

namespace velmora {

class DeviceSession;

struct JobContext {
  DeviceSession& session;
  JobObserver& observer;
  const CancelToken& cancel;
  bool verify = true;              // the whole-range read-back ("проверить")
  std::array<char, 4> fw_field{};  // the package name's firmware field (database address)
  ComparisonBuffers buffers;
};

}  // namespace velmora
