// The read-back check: are two byte ranges of two files equal?
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

class ComparisonBuffers;

// True when not enabled, or when the ranges are equal. A file that cannot be
// opened or ends early compares as 0xFF there. A range longer than the
// comparison buffers cannot be checked and is reported as different.
[[nodiscard]] bool CompareFileRanges(ComparisonBuffers& buffers, const std::string& a,
                                     std::uint32_t a_offset, const std::string& b,
                                     std::uint32_t b_offset, std::uint32_t length, bool enabled);

}  // namespace velmora
