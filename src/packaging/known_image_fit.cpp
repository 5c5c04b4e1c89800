/*
 * Adjusts memory until a table of 8-bit sums recognises just the wanted row, and counts the rows
 * that match finished memory. All ranges begin at the same start, so both jobs walk them from
 * shortest to longest with one running sum. A change made in a later stretch therefore cannot
 * disturb the shorter ranges already settled.
 */
#include "packaging/known_image_fit.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace velmora::packaging {
namespace {

// Added in 64 bits so the sum cannot wrap, then cut to the memory. Rows that are longer than the
// memory all end at the same place.
std::uint64_t EffectiveEnd(std::size_t memory_size, std::uint32_t start, std::uint32_t length) {
  return std::min<std::uint64_t>(std::uint64_t{start} + length, memory_size);
}

// Ranges are half-open: {0, 4} protects bytes 0 to 3.
bool Kept(const std::vector<Range>& keep, std::uint64_t position) {
  return std::any_of(keep.begin(), keep.end(), [position](const Range& r) {
    return position >= r.first && position < r.second;
  });
}

std::uint8_t Sum(std::span<const std::uint8_t> bytes) {
  unsigned sum = 0;
  for (auto b : bytes) sum += b;
  return static_cast<std::uint8_t>(sum);
}

}  // namespace

// When several rows carry the version, the first one wins.
int RowOfVersion(std::span<const KnownImageRow> rows, const VersionDigits& version) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].abVersion == version) return static_cast<int>(i);
  }
  return -1;
}

Result<void> FitKnownRows(std::span<std::uint8_t> memory, std::uint32_t start,
                          std::span<const KnownImageRow> rows, const VersionDigits& chosen,
                          const std::vector<Range>& keep) {
  const int chosen_row = RowOfVersion(rows, chosen);
  // Rows whose ranges end at the same place stand or fall together.
  std::map<std::uint64_t, std::vector<int>> groups;
  // The map keeps its keys sorted, and the loop below depends on meeting the ends in ascending
  // order.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    groups[EffectiveEnd(memory.size(), start, rows[i].dwLength)].push_back(static_cast<int>(i));
  }
  std::uint64_t done = start;
  std::uint8_t sum = 0;
  for (const auto& [end, members] : groups) {
    if (end <= start) continue;
    // Only the stretch from done to end is new; the running sum already covers everything before
    // it.
    sum = static_cast<std::uint8_t>(sum + Sum(memory.subspan(done, end - done)));
    // When no row carries the version, chosen_row is -1 and is found in no group, so every row's
    // sum counts as forbidden.
    const bool wants = std::find(members.begin(), members.end(), chosen_row) != members.end();
    std::vector<std::uint8_t> forbidden;
    for (int row : members) {
      if (row != chosen_row) forbidden.push_back(rows[row].bSum);
    }
    const bool ok_now = (!wants || sum == rows[chosen_row].bSum) &&
                        std::find(forbidden.begin(), forbidden.end(), sum) == forbidden.end();
    if (wants &&
        std::find(forbidden.begin(), forbidden.end(), rows[chosen_row].bSum) != forbidden.end()) {
      return Fail("another row of the table has the same range and sum");
    }
    if (!ok_now) {
      // Adjust the last free byte of this stretch: it lies in no shorter row's range.
      std::int64_t p = static_cast<std::int64_t>(end) - 1;
      while (p >= static_cast<std::int64_t>(done) && Kept(keep, p)) --p;
      // Reaching below done means the whole stretch is protected. The index is signed so that it
      // can step below 0.
      if (p < static_cast<std::int64_t>(done)) {
        // Stretches adjusted earlier keep their changes; the memory is not restored on failure.
        return Fail("no byte left to adjust");
      }
      if (wants) {
        // The difference is taken modulo 256. With a sum of 0xF0 and 0x10 wanted, delta is 0x20,
        // and a byte of 0xF5 becomes 0x15.
        const auto delta = static_cast<std::uint8_t>(rows[chosen_row].bSum - sum);
        memory[p] = static_cast<std::uint8_t>(memory[p] + delta);
        sum = rows[chosen_row].bSum;
      } else {
        // Byte and sum rise together until no row of the group matches: with 0x10 and 0x11
        // forbidden, a sum of 0x10 ends at 0x12. This ends only if the group leaves at least one
        // of the 256 sums free.
        while (std::find(forbidden.begin(), forbidden.end(), sum) != forbidden.end()) {
          memory[p] = static_cast<std::uint8_t>(memory[p] + 1);
          sum = static_cast<std::uint8_t>(sum + 1);
        }
      }
    }
    // From here on the bytes below done are final, which keeps the sums of shorter rows valid.
    done = end;
  }
  return {};
}

int CountKnownMatches(std::span<const std::uint8_t> memory, std::uint32_t start,
                      std::span<const KnownImageRow> rows, VersionDigits* version) {
  // Every row sums from the same start: one pass in the order the rows end,
  // not one pass per row (the voice table would sum some 40 MB per package).
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return rows[a].dwLength < rows[b].dwLength; });
  std::vector<std::uint8_t> sums(rows.size(), 0);
  std::uint64_t done = start;
  std::uint8_t sum = 0;
  for (std::size_t row : order) {
    const auto end = EffectiveEnd(memory.size(), start, rows[row].dwLength);
    // A row ending where the previous one did adds no bytes and takes over the same sum.
    if (end > done) {
      sum = static_cast<std::uint8_t>(sum + Sum(memory.subspan(done, end - done)));
      done = end;
    }
    // Stored by table index, not by length order, because the matches are counted in table order.
    sums[row] = sum;
  }
  int matches = 0;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    if (sums[row] != rows[row].bSum) continue;
    ++matches;
    // Each match overwrites the one before, so the row furthest down the table wins, not the
    // longest. With no match the caller's value stays as it was.
    if (version) *version = rows[row].abVersion;
  }
  return matches;
}

}  // namespace velmora::packaging
