// What one run of a job works with: the session of its device, the options
// it was given, where its events go, the token that may stop it, and its
// comparison buffers.
#pragma once

#include <array>
#include <vector>

#include "device/job_events.h"
#include "device/written_range.h"
#include "engine/comparison_buffers.h"

namespace velmora {

class DeviceSession;

// One component of a dry run: equal, or the device range it would be written to.
struct PreviewedComponent {
  Component component = Component::kNone;
  bool would_write = false;
  bool refused = false;  // the package cannot supply it
  std::uint64_t first = 0;  // device addresses, [first, end)
  std::uint64_t end = 0;
  std::uint64_t differing = 0;  // bytes that differ from the device's
};

struct JobContext {
  DeviceSession& session;
  JobObserver& observer;
  const CancelToken& cancel;
  bool verify = true;              // the whole-range read-back ("проверить")
  std::array<char, 4> fw_field{};  // the package name's firmware field (database address)
  ComparisonBuffers buffers;
  // Given: a dry run. The steps compare and record here; nothing is written.
  std::vector<PreviewedComponent>* preview = nullptr;
  // The ranges the job wrote, in order, with what it left in each.
  std::vector<WrittenRange> written{};
};

}  // namespace velmora
