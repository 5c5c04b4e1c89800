// Device memory for the tests: pseudo-random bytes (never long runs of one
// value, so a copy from the wrong place shows), and the few places that
// identification reads, written by hand.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "versions/known_images.h"

namespace velmora::testing {

inline void FillRandom(std::vector<std::uint8_t>& memory, std::uint32_t seed) {
  std::mt19937 generator(seed);
  for (auto& byte : memory) byte = static_cast<std::uint8_t>(generator() >> 24);
}

inline std::uint8_t Sum8(const std::vector<std::uint8_t>& memory, std::uint32_t start,
                         std::uint32_t length) {
  std::uint8_t sum = 0;
  for (std::uint32_t i = 0; i < length && start + i < memory.size(); ++i) sum += memory[start + i];
  return sum;
}

// Adjusts the last byte of the row's range so that the row's sum matches.
inline void MakeRowMatch(std::vector<std::uint8_t>& memory, std::uint32_t start,
                         const KnownImageRow& row) {
  const std::uint32_t last = start + row.dwLength - 1;
  const std::uint8_t sum = Sum8(memory, start, row.dwLength);
  memory[last] = static_cast<std::uint8_t>(memory[last] + (row.bSum - sum));
}

// Counts the rows of a table that the memory matches.
inline int MatchingRows(const std::vector<std::uint8_t>& memory, std::uint32_t start,
                        std::span<const KnownImageRow> table) {
  return static_cast<int>(std::count_if(table.begin(), table.end(), [&](const KnownImageRow& row) {
    return Sum8(memory, start, row.dwLength) == row.bSum;
  }));
}

// Makes exactly the chosen row match. Raising the last byte of a row's range
// changes that row and every longer one, so a stray match of another row is
// broken at its own last byte and the chosen row repaired at its own.
inline bool MakeOnlyRowMatch(std::vector<std::uint8_t>& memory, std::uint32_t start,
                             std::span<const KnownImageRow> table, std::size_t chosen) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    MakeRowMatch(memory, start, table[chosen]);
    bool changed = false;
    for (std::size_t j = 0; j < table.size(); ++j) {
      if (j == chosen || Sum8(memory, start, table[j].dwLength) != table[j].bSum) continue;
      auto& byte = memory[start + table[j].dwLength - 1];
      byte = static_cast<std::uint8_t>(byte + 1);
      changed = true;
    }
    if (!changed) return true;
  }
  return false;
}

// The firmware signature: marker, model code, version.
inline void WriteSignature(std::vector<std::uint8_t>& firmware, std::uint32_t offset,
                           std::uint8_t model, std::array<std::uint8_t, 4> version) {
  const std::uint8_t bytes[8] = {0xA4,       0x5B,       0x6D,       model,
                                 version[0], version[1], version[2], version[3]};
  std::copy(std::begin(bytes), std::end(bytes), firmware.begin() + offset);
}

// The database header at address + 12: the characters at bytes 1, 3, 5..10.
inline void WriteDbHeader(std::vector<std::uint8_t>& data, std::uint32_t address,
                          const char (&chars)[9]) {
  const int places[8] = {1, 3, 5, 6, 7, 8, 9, 10};
  for (int i = 0; i < 8; ++i) data[address + 12 + places[i]] = static_cast<std::uint8_t>(chars[i]);
}

}  // namespace velmora::testing
