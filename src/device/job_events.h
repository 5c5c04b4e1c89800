// How a job tells whoever started it what it is doing: one small observer of
// typed events, and a token the job looks at between blocks to see whether it
// is to stop. Jobs know no window and no console; the window maps the events
// onto its controls, the command line onto its output.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "device/device_error.h"

namespace velmora {

// A text of res/ (texts.h, engine_texts.h): the same text the window shows.
using TextId = std::string_view;

enum class Component {
  kNone,  // the job as a whole
  kFirmware,
  kVoice,
  kDatabase,
  kSignature,
  kMenu,            // the menu settings block
  kDataMemory,      // the whole data memory (READ, ERASE, the data dump)
  kFirmwareMemory,  // the whole firmware memory (the firmware dump)
};

enum class Stage {
  kStarted,    // the job is under way (a full update: the package passed its check)
  kWriting,    // blocks of the component go to the device
  kVerifying,  // the written range is read back and compared
  kReading,    // device memory is copied into a file
  kErasing,    // the data memory is overwritten with 0xFF
};

// How a component ended.
enum StepOutcome {
  STEP_SAME,     // equal, or the model has no such comparison; nothing written
  STEP_UPDATED,  // written, every block read back equal (and, with the read-back option, the range)
  STEP_FAILED,   // written, but the routine reported a failure
  STEP_ABANDONED,  // the device refused the first firmware block
  STEP_REFUSED,    // the package could not supply the component; nothing written
};

struct ComponentEnd {
  StepOutcome outcome = STEP_SAME;
  int code = 0;    // the routine's result code (0 written, 1..3 failures, < 0 see result_codes)
  TextId failure;  // the status text of a failure; empty otherwise
  bool touched = false;  // blocks were sent to the device
  // What the device or the system said when the component failed because a
  // command failed (the connection was lost); empty otherwise.
  std::optional<DeviceErrorInfo> device_error;
};

enum class NoticeKind {
  kStatus,        // a line for the status display
  kErrorMessage,  // a message the user must acknowledge ("Oшибка", error icon)
};

class JobObserver {
 public:
  virtual ~JobObserver() = default;
  virtual void OnStage(Component component, Stage stage) {}
  // done of total bytes; at most one event per block.
  virtual void OnProgress(std::uint64_t done, std::uint64_t total) {}
  virtual void OnComponentEnded(Component component, const ComponentEnd& end) {}
  virtual void OnNotice(TextId text, NoticeKind kind) {}
  // The backup taken before the job's first write lacks ranges the device
  // did not give. True goes on without a complete backup; false ends the job
  // before anything is written.
  virtual bool OnBackupIncomplete(std::string_view backup_name) { return true; }
};

// An observer that wants nothing.
inline JobObserver& NoObserver() {
  static JobObserver none;
  return none;
}

// Asked by the user (the command line's Ctrl+C); looked at between two
// blocks, so the device is left with whole blocks. A job says when its first
// write command is about to go (BeginWriting): a stop asked for before that
// means nothing is written at all, and whoever asked may end the job at once;
// one asked for later stops it at the next block boundary. The two are
// decided on one atomic value, so a stop and the first write never cross.
class CancelToken {
 public:
  void Cancel() { state_.fetch_or(kCancelled); }
  bool Cancelled() const { return (state_.load() & kCancelled) != 0; }
  // The job's first write is about to go: false when a stop came first (the
  // job then writes nothing). True again for every later call.
  bool BeginWriting() const {
    int seen = state_.load();
    while (!(seen & kWriting)) {
      if (seen & kCancelled) return false;
      if (state_.compare_exchange_weak(seen, seen | kWriting)) return true;
    }
    return true;
  }
  bool Writing() const { return (state_.load() & kWriting) != 0; }
  // A stop asked for before the first write: true when it took, so that the
  // job will write nothing; false when writing has begun (or a stop was asked
  // for already), which leaves the token as it was. Safe in a signal handler.
  bool CancelIfNotWriting() {
    int seen = state_.load();
    while (!(seen & kWriting)) {
      if (state_.compare_exchange_weak(seen, seen | kCancelled)) return true;
    }
    return false;
  }

 private:
  static constexpr int kWriting = 1;
  static constexpr int kCancelled = 2;
  // The job holds the token as const (it never stops itself); that it has
  // begun writing is the one thing it tells the token.
  mutable std::atomic<int> state_{0};
};

// The position a progress event stands for, in whole percent, computed the
// way the status display has always shown it (in single precision, truncated).
inline int ProgressPercent(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 100;
  return static_cast<int>(static_cast<float>(done) / static_cast<float>(total) * 100.0f);
}

}  // namespace velmora
