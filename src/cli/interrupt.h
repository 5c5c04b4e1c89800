// Ctrl+C while a job runs. Before the job's first write command, Ctrl+C (or
// SIGTERM) ends the program at once: the job's token is stopped first, so it
// can no longer begin writing, and nothing has been written. Once writing has
// begun, ending the program in the middle of a component would leave the
// device half written, so the first Ctrl+C only says what is going on, and
// the second cancels the job's token: the job stops at the next block
// boundary and reports truthfully. Outside a guard the signals keep their
// usual effect.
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
