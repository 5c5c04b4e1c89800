// Recognising a dumped image by the known-image tables. Every row of a table
// sums bytes from the same start, so the whole table is summed in one pass
// over its longest row; the row-by-row method, which reads every row's range
// anew, is kept as the reference that tests and benchmarks compare against.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <span>
#include <vector>

#include "versions/known_images.h"

namespace velmora {

using VersionBytes = std::array<std::uint8_t, 4>;

// The 8-bit sum of each row's bytes from start, in table order, in one pass.
// Bytes beyond the end of the file count as zero.
std::vector<std::uint8_t> SumTableRows(std::istream& file, std::uint32_t start,
                                       std::span<const KnownImageRow> rows);

struct TableSearch {
  int matches = 0;                               // rows whose sum matched
  VersionBytes version{0xFF, 0xFF, 0xFF, 0xFF};  // of the last matching row
  bool Unique() const { return matches == 1; }
};

// Applies the rows' expected sums to their sums (table order).
TableSearch MatchRows(std::span<const KnownImageRow> rows, std::span<const std::uint8_t> sums);

// Single-pass searches of the firmware table of a model (1..4) and of the voice table.
TableSearch SearchKnownFirmware(std::istream& firmware_dump, int model);
TableSearch SearchKnownVoice(std::istream& data_dump);

// Row by row: true when row `row` of the table matches; out then holds its version.
bool MatchKnownFirmware(std::istream& firmware_dump, int model, int row, VersionBytes& out);
bool MatchKnownVoice(std::istream& data_dump, int row, VersionBytes& out);

// The longest range a table sums, from its start.
std::uint32_t LongestRow(std::span<const KnownImageRow> rows);

}  // namespace velmora
