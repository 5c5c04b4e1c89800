// What a programming routine reports to the job driver.
#pragma once

#include <optional>
#include <string_view>

#include "device/job_events.h"

namespace velmora {

inline constexpr int kCodeWritten = 0;
inline constexpr int kCodeVerifyFailed = 1;   // the read-back found a difference
inline constexpr int kCodeReadFailed = 2;     // the last block read of the device failed
inline constexpr int kCodeFileNotOpened = 3;  // the file to be written cannot be opened
// Not a code of the status display: the device refused the first firmware
// block and every level above ends the job at once.
inline constexpr int kCodeAbandoned = -1;
// Not a device's failure either: the user stopped the job between two blocks.
inline constexpr int kCodeStopped = -2;

// The status display text of a failure code; empty for 0 and for anything else.
std::string_view ResultCodeText(int code);

// How a component or a whole job ended, as machine output and backup
// manifests record it: a closed set of codes that never change with the
// language. Texts are made from them for the reader, in the reader's language.
enum class StableCode {
  kSame,            // "same": nothing needed writing
  kUpdated,         // "updated": written, every block read back equal
  kVerifyFailed,    // "verify_failed": written, but it reads back different
  kConnectionLost,  // "connection_lost": the device stopped answering
  kRefused,         // "refused": nothing written (package, backup, the user's no)
  kNotPresent,      // "not_present": the model has no such part, or the job never reached it
  kStopped,         // "stopped": stopped by the user between two blocks
  kAbandoned,       // "abandoned": the device refused the first firmware block
};

std::string_view StableCodeName(StableCode code);
std::optional<StableCode> ParseStableCode(std::string_view name);
// The text shown for it (a text of res/, to be translated for the reader).
TextId StableCodeText(StableCode code);
// A component's end as a code: its outcome with the routine's result code.
StableCode StableCodeOf(StepOutcome outcome, int code);

// An error as machine output gives it: its code and, for people, a text.
struct ErrorReport {
  StableCode code = StableCode::kRefused;
  std::string_view text;
};

}  // namespace velmora
