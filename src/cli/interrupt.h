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

namespace velmora::cli {

// Counts Ctrl+C (and SIGTERM) while it lives, doing nothing else in the
// handler: a run that decides itself what each press means (watch) looks
// at the count.
class InterruptCounter {
 public:
  InterruptCounter();
  ~InterruptCounter();
  InterruptCounter(const InterruptCounter&) = delete;
  InterruptCounter& operator=(const InterruptCounter&) = delete;
  int Count() const;
};

}  // namespace velmora::cli
