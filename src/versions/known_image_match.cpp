/*
 * Recognises an image by adding up bytes from a fixed start and comparing the 8-bit result with a
 * table. SumTableRows produces the sums of a whole table in one forward pass, MatchRows compares
 * them, and the two searches join both steps. MatchRow checks one row with a read of its own; both
 * methods count bytes past the end of the file as zero, so they have to agree on every row. The
 * stream is cleared and repositioned before reading, so its earlier state does not matter.
 */
#include "versions/known_image_match.h"

#include <algorithm>
#include <numeric>

#include "versions/checksum.h"

namespace velmora {
namespace {

constexpr std::size_t kChunkSize = 64 * 1024;

// Reads up to buffer.size() bytes from offset; returns how many arrived.
std::size_t ReadAt(std::istream& file, std::uint64_t offset, std::span<std::uint8_t> buffer) {
  file.clear();
  file.seekg(static_cast<std::streamoff>(offset));
  if (!file) return 0;
  file.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
  return static_cast<std::size_t>(file.gcount());
}

// The row-by-row method: the row's whole range in a zero-filled buffer of its own.
bool MatchRow(std::istream& file, std::uint32_t start, std::span<const KnownImageRow> rows, int row,
              VersionBytes& out) {
  // An unknown model has an empty table, so every row number ends here.
  if (row < 0 || row >= static_cast<int>(rows.size())) return false;
  const KnownImageRow& known = rows[row];
  std::vector<std::uint8_t> buffer(known.dwLength, 0);
  // The count can be ignored: after a short read the rest of the buffer is still zero and adds
  // nothing.
  ReadAt(file, start, buffer);
  if (Checksum8(buffer, 0) != known.bSum) return false;
  out = known.abVersion;
  return true;
}

}  // namespace

std::uint32_t LongestRow(std::span<const KnownImageRow> rows) {
  std::uint32_t longest = 0;
  for (const auto& row : rows) longest = std::max(longest, row.dwLength);
  return longest;
}

// Visits the rows by rising length and notes the running sum at each row's end. Model 4 lists
// 117488 first and 108352 second; the pass records sums[1] at 108352 and sums[0] last, so the
// result keeps table order.
std::vector<std::uint8_t> SumTableRows(std::istream& file, std::uint32_t start,
                                       std::span<const KnownImageRow> rows) {
  std::vector<std::uint8_t> sums(rows.size(), 0);
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return rows[a].dwLength < rows[b].dwLength; });

  std::vector<std::uint8_t> chunk(kChunkSize);
  std::uint8_t sum = 0;
  std::uint64_t position = 0;  // bytes summed so far
  bool file_ended = false;
  file.clear();
  file.seekg(start);
  if (!file) file_ended = true;
  std::size_t next = 0;  // the shortest row not yet recorded
  while (next < order.size()) {
    // A loop, so that rows of equal length all receive the same sum; a row of length 0 gets sum 0
    // before anything is read.
    while (next < order.size() && rows[order[next]].dwLength <= position) {
      sums[order[next++]] = sum;
    }
    if (next == order.size()) break;
    const std::uint64_t row_end = rows[order[next]].dwLength;
    // Never reads past the next row's end, or the sum noted there would hold too much. For model 1
    // the reads are 26588 bytes, then 27264 - 26588 = 676.
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), row_end - position));
    std::size_t got = 0;
    if (!file_ended) {
      file.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(wanted));
      got = static_cast<std::size_t>(file.gcount());
      if (got < wanted) file_ended = true;
    }
    if (got == 0) {
      // Past the end of the file every byte counts as zero and adds nothing.
      position = row_end;
      continue;
    }
    // The previous sum goes in as the starting value, which carries it across chunks.
    sum = Checksum8(std::span(chunk.data(), got), sum);
    position += got;
  }
  return sums;
}

// Eight bits collide easily, so matches are counted instead of stopping at the first. The version
// is overwritten by each match and identifies the image only when Unique() holds.
TableSearch MatchRows(std::span<const KnownImageRow> rows, std::span<const std::uint8_t> sums) {
  TableSearch search;
  for (std::size_t i = 0; i < rows.size() && i < sums.size(); ++i) {
    if (sums[i] != rows[i].bSum) continue;
    ++search.matches;
    search.version = rows[i].abVersion;
  }
  return search;
}

TableSearch SearchKnownFirmware(std::istream& firmware_dump, int model) {
  const auto rows = KnownFirmwareTable(model);
  return MatchRows(rows, SumTableRows(firmware_dump, kKnownFirmwareStart, rows));
}

TableSearch SearchKnownVoice(std::istream& data_dump) {
  const auto rows = KnownVoiceTable();
  return MatchRows(rows, SumTableRows(data_dump, kKnownVoiceStart, rows));
}

bool MatchKnownFirmware(std::istream& firmware_dump, int model, int row, VersionBytes& out) {
  return MatchRow(firmware_dump, kKnownFirmwareStart, KnownFirmwareTable(model), row, out);
}

bool MatchKnownVoice(std::istream& data_dump, int row, VersionBytes& out) {
  return MatchRow(data_dump, kKnownVoiceStart, KnownVoiceTable(), row, out);
}

}  // namespace velmora
