// Ctrl+C while the device is being written. Ending the program in the middle
// of a component would leave the device half written, so while a WriteGuard
// lives the first Ctrl+C (or SIGTERM) only says what is going on, and the
// second cancels the job's token: the job stops at the next block boundary
// and reports truthfully. Outside a write the signals keep their usual effect.
#pragma once

#include "device/job_events.h"

namespace velmora::cli {

class WriteGuard {
 public:
  explicit WriteGuard(CancelToken& token);
  ~WriteGuard();
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;
};

}  // namespace velmora::cli
