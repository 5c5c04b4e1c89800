/*
 * Loads both ranges into the job's two comparison buffers, overwriting what they held, and
 * compares them there.
 */
#include "engine/compare_file_ranges.h"

#include <algorithm>

#include "engine/comparison_buffers.h"

namespace velmora {

bool CompareFileRanges(ComparisonBuffers& buffers, const std::string& a, std::uint32_t a_offset,
                       const std::string& b, std::uint32_t b_offset, std::uint32_t length,
                       bool enabled) {
  if (!enabled) return true;
  if (length > kComparisonBufferSize) return false;
  // Bytes a file lacks are filled with 0xFF, so a file ending early still equals one holding 0xFF
  // there.
  ReadFileRangeInto(a, a_offset, length, buffers.Device().first(length));
  ReadFileRangeInto(b, b_offset, length, buffers.Package().first(length));
  const auto first = buffers.Device().first(length);
  return std::equal(first.begin(), first.end(), buffers.Package().begin());
}

}  // namespace velmora
