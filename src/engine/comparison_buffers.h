// The two 8 MiB buffers every component comparison and read-back check of a
// job uses: one for the device side (dump or read-back file), one for the
// package side. A job allocates them once, on first use, and keeps them for
// its whole run; jobs on other devices have their own.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace velmora {

inline constexpr std::uint32_t kComparisonBufferSize = 0x800000;

class ComparisonBuffers {
 public:
  std::span<std::uint8_t> Device();
  std::span<std::uint8_t> Package();

 private:
  void Allocate();
  std::unique_ptr<std::uint8_t[]> storage_;
};

// Fills the whole buffer with 0xFF, then reads up to `length` bytes of the
// file from `offset` into its start. Returns the number of bytes read (0 when
// the file cannot be opened or ends before the offset).
std::uint32_t ReadFileRangeInto(const std::string& path, std::uint32_t offset, std::uint32_t length,
                                std::span<std::uint8_t> buffer);

}  // namespace velmora
