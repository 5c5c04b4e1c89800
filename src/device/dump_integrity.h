// Which byte ranges of a session's dump files do not show the device: blocks
// that could not be read, the rest of a dump that ended because the device
// stopped answering, and ranges that a failed write has left uncertain. A
// version is never read from, and a comparison never says "Same" over, such
// a range.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

using ByteRange = std::pair<std::uint64_t, std::uint64_t>;  // [first, second)

class DumpIntegrity {
 public:
  // A new dump of the file starts trusted.
  void ClearDumpIntegrity(const std::string& path);
  void MarkRangeUntrusted(const std::string& path, std::uint64_t offset, std::uint64_t length);
  // True when no byte of [offset, offset + length) is untrusted.
  bool IsRangeTrusted(const std::string& path, std::uint64_t offset, std::uint64_t length) const;
  // Merged, sorted ranges.
  std::vector<ByteRange> UntrustedRanges(const std::string& path) const;
  void ClearAllDumpIntegrity();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<ByteRange>> untrusted_;
};

}  // namespace velmora
