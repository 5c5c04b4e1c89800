// What the device (or the system between it and us) said when a command of a
// job failed: the kind of failure, the sense key of a check condition, and
// the words that came with it. A component's report keeps one beside its
// result code, so that a failure can be told apart from a mismatch.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

enum class DeviceErrorKind {
  kNone,            // no command failed
  kNoAnswer,        // the command timed out or nothing answered it
  kCheckCondition,  // the device ended the command with a check condition (sense_key)
  kAccessDenied,    // the system would not let us open or use the drive
  kShortTransfer,   // fewer bytes moved than the command asked for
  kGone,            // the drive is no longer there
};

struct DeviceErrorInfo {
  DeviceErrorKind kind = DeviceErrorKind::kNone;
  std::uint8_t sense_key = 0;  // of a check condition; 0 otherwise
  std::string text;            // the system's or the device's own words; may be empty

  bool operator==(const DeviceErrorInfo&) const = default;
};

// A check condition from the sense data the device returned (fixed or
// descriptor format); a sense buffer without a response code gives a check
// condition of key 0.
DeviceErrorInfo CheckConditionFromSense(std::span<const std::uint8_t> sense);

// The kind's stable name for machine output ("no_answer", "check_condition",
// ...); "none" for kNone.
std::string_view DeviceErrorCode(DeviceErrorKind kind);

// One line for a person: the kind, the sense key's name, and the text.
std::string DescribeDeviceError(const DeviceErrorInfo& error);

// What a front end shows after the failure text of a job that failed because
// a command failed, in the program's language: "Ошибка устройства: " and
// DescribeDeviceError's line.
std::string DeviceErrorLine(const DeviceErrorInfo& error);

}  // namespace velmora
