/*
 * Keeps, per dump file path, a sorted list of disjoint half-open byte ranges marked untrusted, and
 * tells whether a queried range touches one. Marking adds the range and merges at once, so readers
 * find the list already in order. The public methods share one mutex, and UntrustedRanges hands
 * out a copy that later marks do not change.
 */
#include "device/dump_integrity.h"

#include <algorithm>

namespace velmora {
namespace {

void Merge(std::vector<ByteRange>& ranges) {
  std::sort(ranges.begin(), ranges.end());
  std::vector<ByteRange> merged;
  for (const auto& r : ranges) {
    // After the sort a range can only meet the last merged one. With <= touching ranges join too:
    // [0, 16) and [16, 32) become [0, 32).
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

void DumpIntegrity::ClearDumpIntegrity(const std::string& path) {
  std::lock_guard lock(mutex_);
  untrusted_.erase(path);
}

void DumpIntegrity::MarkRangeUntrusted(const std::string& path, std::uint64_t offset,
                                       std::uint64_t length) {
  // An empty range must not be stored: [8, 8) would pass the overlap test below for a query of [0,
  // 16).
  if (length == 0) return;
  std::lock_guard lock(mutex_);
  auto& ranges = untrusted_[path];
  ranges.emplace_back(offset, EndOf(offset, length));
  Merge(ranges);
}

bool DumpIntegrity::IsRangeTrusted(const std::string& path, std::uint64_t offset,
                                   std::uint64_t length) const {
  std::lock_guard lock(mutex_);
  auto it = untrusted_.find(path);
  if (it == untrusted_.end() || length == 0) return true;
  const std::uint64_t end = EndOf(offset, length);
  // Two half-open ranges overlap when each starts before the other ends, so a query from 32 does
  // not hit [0, 32).
  return std::none_of(it->second.begin(), it->second.end(),
                      [&](const ByteRange& r) { return r.first < end && offset < r.second; });
}

std::vector<ByteRange> DumpIntegrity::UntrustedRanges(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = untrusted_.find(path);
  return it == untrusted_.end() ? std::vector<ByteRange>{} : it->second;
}

void DumpIntegrity::ClearAllDumpIntegrity() {
  std::lock_guard lock(mutex_);
  untrusted_.clear();
}

}  // namespace velmora
