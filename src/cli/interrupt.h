// Ctrl+C while the device is being written. Ending the program in the middle
// of a component would leave the device half written, so while a WriteGuard
// lives the first Ctrl+C (or SIGTERM) only says what is going on, and the
// second asks the job to stop at the next block boundary, which it then
// reports truthfully. Outside a write the signals keep their usual effect.
#pragma once

namespace velmora::cli {

class WriteGuard {
 public:
  WriteGuard();
  ~WriteGuard();
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;
};

}  // namespace velmora::cli
