#include "versions/dump_integrity.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>

namespace velmora {
namespace {

std::mutex g_mutex;
std::map<std::string, std::vector<ByteRange>> g_untrusted;

void Merge(std::vector<ByteRange>& ranges) {
  std::sort(ranges.begin(), ranges.end());
  std::vector<ByteRange> merged;
  for (const auto& r : ranges) {
    if (!merged.empty() && r.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, r.second);
    } else {
      merged.push_back(r);
    }
  }
  ranges = std::move(merged);
}

// The end of [offset, offset + length), held at the largest offset when the
// sum would pass it: a wrapped end would make the range empty (or reversed)
// and its bytes trusted.
std::uint64_t EndOf(std::uint64_t offset, std::uint64_t length) {
  return length > UINT64_MAX - offset ? UINT64_MAX : offset + length;
}

}  // namespace

void ClearDumpIntegrity(const std::string& path) {
  std::lock_guard lock(g_mutex);
  g_untrusted.erase(path);
}

void MarkRangeUntrusted(const std::string& path, std::uint64_t offset, std::uint64_t length) {
  if (length == 0) return;
  std::lock_guard lock(g_mutex);
  auto& ranges = g_untrusted[path];
  ranges.emplace_back(offset, EndOf(offset, length));
  Merge(ranges);
}

bool IsRangeTrusted(const std::string& path, std::uint64_t offset, std::uint64_t length) {
  std::lock_guard lock(g_mutex);
  auto it = g_untrusted.find(path);
  if (it == g_untrusted.end() || length == 0) return true;
  const std::uint64_t end = EndOf(offset, length);
  return std::none_of(it->second.begin(), it->second.end(),
                      [&](const ByteRange& r) { return r.first < end && offset < r.second; });
}

std::vector<ByteRange> UntrustedRanges(const std::string& path) {
  std::lock_guard lock(g_mutex);
  auto it = g_untrusted.find(path);
  return it == g_untrusted.end() ? std::vector<ByteRange>{} : it->second;
}

void ClearAllDumpIntegrity() {
  std::lock_guard lock(g_mutex);
  g_untrusted.clear();
}

}  // namespace velmora
