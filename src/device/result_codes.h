// What a programming routine reports to the job driver.
#pragma once

#include <string_view>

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

}  // namespace velmora
