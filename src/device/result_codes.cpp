/*
 * Turns the outcome of a programming step into a stable code, and that code into a fixed name or a
 * text for the reader. StableCodeOf makes the code; StableCodeName and StableCodeText look it up
 * in one constant table, which ParseStableCode searches the other way, by name. ResultCodeText
 * stands apart and maps a routine's raw integer straight to a text.
 */
#include "device/result_codes.h"

#include "res/engine_texts.h"
#include "res/texts.h"

namespace velmora {

std::string_view ResultCodeText(int code) {
  switch (code) {
    case kCodeVerifyFailed:
      return txt::kVerifyError;
    case kCodeReadFailed:
      return txt::kConnectionError;
    case kCodeFileNotOpened:
      return txt::kFileOpenError;
    case kCodeStopped:
      return txt::kJobStopped;
    // kCodeAbandoned (-1) lands here too and gives an empty text, while StableCodeText has one for
    // kAbandoned.
    default:
      return {};
  }
}

namespace {

struct CodeRow {
  StableCode code;
  std::string_view name;
  TextId text;
};

constexpr CodeRow kCodes[] = {
    {StableCode::kSame, "same", txt::kSame},
    {StableCode::kUpdated, "updated", txt::kUpdated},
    {StableCode::kVerifyFailed, "verify_failed", txt::kVerifyError},
    {StableCode::kConnectionLost, "connection_lost", txt::kConnectionError},
    {StableCode::kRefused, "refused", txt::kResultRefused},
    {StableCode::kNotPresent, "not_present", txt::kResultNotPresent},
    {StableCode::kStopped, "stopped", txt::kJobStopped},
    {StableCode::kAbandoned, "abandoned", txt::kReconnectUsb},
};

const CodeRow& RowOf(StableCode code) {
  for (const auto& row : kCodes) {
    if (row.code == code) return row;
  }
  // Index 4 is the kRefused row, so inserting or reordering rows above it changes this fallback.
  return kCodes[4];  // not reached: the table holds every code
}

}  // namespace

std::string_view StableCodeName(StableCode code) { return RowOf(code).name; }

std::optional<StableCode> ParseStableCode(std::string_view name) {
  for (const auto& row : kCodes) {
    if (row.name == name) return row.code;
  }
  return std::nullopt;
}

TextId StableCodeText(StableCode code) { return RowOf(code).text; }

// The outcome decides first, and code counts only for STEP_FAILED: STEP_UPDATED with code 1 is
// still kUpdated, whereas STEP_FAILED with code 1 becomes kVerifyFailed.
StableCode StableCodeOf(StepOutcome outcome, int code) {
  switch (outcome) {
    case STEP_SAME: return StableCode::kSame;
    case STEP_UPDATED: return StableCode::kUpdated;
    case STEP_ABANDONED: return StableCode::kAbandoned;
    case STEP_REFUSED: return StableCode::kRefused;
    case STEP_FAILED: break;
  }
  switch (code) {
    case kCodeVerifyFailed: return StableCode::kVerifyFailed;
    case kCodeReadFailed: return StableCode::kConnectionLost;
    case kCodeStopped: return StableCode::kStopped;
    case kCodeAbandoned: return StableCode::kAbandoned;
    default: return StableCode::kRefused;  // the file to write could not be opened: nothing went out
  }
}

}  // namespace velmora
