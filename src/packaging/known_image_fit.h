// Shapes generated content so that a known-image table recognises it: the
// 8-bit sum over exactly one chosen row's range equals that row's sum, and no
// other row matches; or, with no row chosen, no row matches at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "packaging/component_versions.h"
#include "platform/result.h"
#include "versions/known_images.h"

namespace velmora::packaging {

using Range = std::pair<std::uint32_t, std::uint32_t>;  // [first, second)

// Rows sum from `start`; a row longer than the memory sums what there is (the
// reader pads a short read with zeros). Bytes inside `keep` are never changed.
// `chosen`: the version whose row must match; a version no row carries means
// "no row may match". The reason when that cannot be had (two rows of equal
// range and equal sum, or nothing left to adjust).
[[nodiscard]] Result<void> FitKnownRows(std::span<std::uint8_t> memory, std::uint32_t start,
                                        std::span<const KnownImageRow> rows,
                                        const VersionDigits& chosen,
                                        const std::vector<Range>& keep);

// How many rows of the table match the memory, and the version of the last
// one that did (the identification's own count, for checks and inspect).
int CountKnownMatches(std::span<const std::uint8_t> memory, std::uint32_t start,
                      std::span<const KnownImageRow> rows, VersionDigits* version);

// The row of the table that carries the version, or -1.
int RowOfVersion(std::span<const KnownImageRow> rows, const VersionDigits& version);

}  // namespace velmora::packaging
