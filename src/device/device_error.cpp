/*
 * Turns a failed command's outcome into a record, and the record into text.
 * CheckConditionFromSense reads the sense key out of raw sense bytes; DescribeDeviceError starts
 * from DeviceErrorCode's name and adds the key and the words, and DeviceErrorLine puts the label
 * in front. Only that label goes through the language lookup here.
 */
#include "device/device_error.h"

#include <cstdio>

#include "platform/language.h"
#include "res/texts.h"

namespace velmora {
namespace {

// The sense keys of SCSI's primary command set, by value.
constexpr std::string_view kSenseKeyNames[16] = {
    "no sense",        "recovered error", "not ready",       "medium error",
    "hardware error",  "illegal request", "unit attention",  "data protect",
    "blank check",     "vendor specific", "copy aborted",    "aborted command",
    "reserved",        "volume overflow", "miscompare",      "completed"};

}  // namespace

DeviceErrorInfo CheckConditionFromSense(std::span<const std::uint8_t> sense) {
  DeviceErrorInfo error;
  error.kind = DeviceErrorKind::kCheckCondition;
  if (sense.empty()) return error;
  // Bit 7 is a validity flag, not part of the response code: 0xF0 counts as 0x70.
  const std::uint8_t response = sense[0] & 0x7F;
  if ((response == 0x70 || response == 0x71) && sense.size() > 2) {
    // The high four bits of this byte are flags: F0 00 25 gives key 5.
    error.sense_key = sense[2] & 0x0F;  // fixed format
  } else if ((response == 0x72 || response == 0x73) && sense.size() > 1) {
    error.sense_key = sense[1] & 0x0F;  // descriptor format
  }
  return error;
}

std::string_view DeviceErrorCode(DeviceErrorKind kind) {
  switch (kind) {
    case DeviceErrorKind::kNone:
      return "none";
    case DeviceErrorKind::kNoAnswer:
      return "no_answer";
    case DeviceErrorKind::kCheckCondition:
      return "check_condition";
    case DeviceErrorKind::kAccessDenied:
      return "access_denied";
    case DeviceErrorKind::kShortTransfer:
      return "short_transfer";
    case DeviceErrorKind::kGone:
      return "gone";
  }
  return "none";
}

std::string DescribeDeviceError(const DeviceErrorInfo& error) {
  std::string line(DeviceErrorCode(error.kind));
  if (error.kind == DeviceErrorKind::kCheckCondition) {
    char key[48];
    // The mask keeps the index inside the table whatever the field holds, and the string copy
    // supplies the terminator that %s needs. Key 5 adds ", sense key 0x5 (illegal request)".
    std::snprintf(key, sizeof key, ", sense key 0x%X (%s)", error.sense_key,
                  std::string(kSenseKeyNames[error.sense_key & 0x0F]).c_str());
    line += key;
  }
  if (!error.text.empty()) line += ": " + error.text;
  return line;
}

std::string DeviceErrorLine(const DeviceErrorInfo& error) {
  return TrString(txt::kDeviceErrorLabel) + DescribeDeviceError(error);
}

}  // namespace velmora
