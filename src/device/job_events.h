// How a job tells whoever started it what it is doing: one small observer of
// typed events, and a token the job looks at between blocks to see whether it
// is to stop. Jobs know no window and no console; the window maps the events
// onto its controls, the command line onto its output.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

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

// Asked by the user (the command line's second Ctrl+C); looked at between
// two blocks, so the device is left with whole blocks.
class CancelToken {
 public:
  void Cancel() { cancelled_.store(true); }
  bool Cancelled() const { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
};

// The position a progress event stands for, in whole percent, computed the
// way the status display has always shown it (in single precision, truncated).
inline int ProgressPercent(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 100;
  return static_cast<int>(static_cast<float>(done) / static_cast<float>(total) * 100.0f);
}

}  // namespace velmora
