// Which byte ranges of a dump file do not show the device: blocks that could
// not be read, the rest of a dump that ended because the device stopped
// answering, and ranges that a failed write has left uncertain. A version is
// never read from, and a comparison never says "Same" over, such a range.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

using ByteRange = std::pair<std::uint64_t, std::uint64_t>;  // [first, second)

// A new dump of the file starts trusted.
void ClearDumpIntegrity(const std::string& path);
void MarkRangeUntrusted(const std::string& path, std::uint64_t offset, std::uint64_t length);
// True when no byte of [offset, offset + length) is untrusted.
bool IsRangeTrusted(const std::string& path, std::uint64_t offset, std::uint64_t length);
// Merged, sorted ranges.
std::vector<ByteRange> UntrustedRanges(const std::string& path);
void ClearAllDumpIntegrity();

}  // namespace velmora
