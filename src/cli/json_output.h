// The command line's JSON (--json). Values are nlohmann json's ordered_json,
// so keys stay in the order they are added, and each result is printed on one
// line as velmora-cli has always printed it.
//
// Beside the display texts (in the chosen language) every result carries
// stable codes that never change with the language:
//   "outcome"        the job's result code (device/result_codes.h)
//   "results"        per component or part its result code
//   "failure"        null, or {"code": result code, "text": display text}
//   "version_codes"  per version field: "read", "unknown" (the device gave
//                    none: the field shows "Ошибка соединения!!") or
//                    "not_present" (the model has no such part)
//   "device_error"   (the jobs that write) null, or what the device said
//                    when a command failed: {"kind": DeviceErrorCode,
//                    "sense_key": the key of a check condition, else null}
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/device_error.h"
#include "device/device_identity.h"
#include "device/result_codes.h"

namespace velmora::cli {

using Json = nlohmann::ordered_json;

// One line of JSON without its line end: no blanks between tokens; quotes,
// backslashes, \n, \r and \t escaped as such, every other control character
// (DEL too) as \u00xx; bytes that are not UTF-8 replaced by U+FFFD.
std::string JsonLine(const Json& value);

// A display text (one of the program's texts) in the chosen language.
Json DisplayText(std::string_view russian);

// A text as it is, or null when it is empty.
Json TextOrNull(std::string_view text);

// ---- Stable codes.

Json CodeJson(StableCode code);

// Component or part, and its code.
using ComponentCodes = std::vector<std::pair<std::string, StableCode>>;

// {"firmware": "updated", "voice": "same", ...} in the order given.
Json ResultsJson(const ComponentCodes& codes);

// The code of a whole job over its parts' codes, as its backup records it:
// the first that is neither same, updated nor not_present; else updated when
// any part was written; else same.
StableCode OverallCode(const ComponentCodes& codes);

// The code a failed job reports: its overall code, or not_present when that
// reads as a success (a part the job should have written was never reached).
StableCode FailureCode(StableCode overall);

// {"code": CODE, "text": TEXT} with the text in the chosen language: `text`,
// or the code's own text when `text` is empty.
Json FailureJson(StableCode code, std::string_view text);

inline constexpr std::string_view kVersionRead = "read";
inline constexpr std::string_view kVersionUnknown = "unknown";
inline constexpr std::string_view kVersionNotPresent = "not_present";

// The codes of the version fields "firmware", "voice", "database" and
// "signature" of a device: "read" where the field shows a version; where it
// shows "Ошибка соединения!!", "unknown" when the model has the part (the
// device gave no version) and "not_present" when it has none; "not_present"
// for the signature of every model that shows none (the field is null).
Json VersionCodes(const DeviceIdentity& identity);

// {"kind": "check_condition", "sense_key": 3}, the sense key null for every
// other kind; null when the device said nothing.
Json DeviceErrorJson(const std::optional<DeviceErrorInfo>& error);

// A number printed as printf's "%.1f" prints it (the seconds of watch).
Json OneDecimal(double value);

}  // namespace velmora::cli
