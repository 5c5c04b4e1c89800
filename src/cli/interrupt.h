// Ctrl+C while a job runs. Before the job's first write command, Ctrl+C (or
// SIGTERM) ends the run at once: the job's token is stopped, so it can no
// longer begin writing, and nothing has been written. The program says so,
// prints nothing more, and the job ends at its next block (its reading looks
// at the token too); the program then returns with StopExitCode(), its
// temporary files removed on the way as on any other end. A second press
// meanwhile has the signal's usual effect. Once writing has begun, ending the
// program in the middle of a component would leave the device half written,
// so the first Ctrl+C only says what is going on, and the second cancels the
// job's token: the job stops at the next block boundary and reports
// truthfully. Outside a guard the signals keep their usual effect.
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

// The exit code of a run that Ctrl+C (or SIGTERM) stopped before a job's
// first write: 128 + the signal (130 for Ctrl+C); 0 when nothing did.
int StopExitCode();

// Standard output and standard error go nowhere from now on: what a stopped
// run would still print is not shown. Safe in a signal handler.
void SilenceOutput();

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
