// The two 8 MiB buffers every component comparison and read-back check uses:
// one for the device side (dump or read-back file), one for the package side.
// They are allocated once, on first use, and live for the whole process.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>

namespace velmora {

inline constexpr std::uint32_t kComparisonBufferSize = 0x800000;

class ComparisonBuffers {
 public:
  // Holds the lock for as long as the caller uses the buffers.
  class Lease {
   public:
    explicit Lease(ComparisonBuffers& owner) : lock_(owner.mutex_), owner_(owner) {}
    std::span<std::uint8_t> Device() { return owner_.device_side_; }
    std::span<std::uint8_t> Package() { return owner_.package_side_; }

   private:
    std::lock_guard<std::mutex> lock_;
    ComparisonBuffers& owner_;
  };

  static Lease Acquire();

 private:
  ComparisonBuffers();
  std::mutex mutex_;
  std::span<std::uint8_t> device_side_;
  std::span<std::uint8_t> package_side_;
};

// Fills the whole buffer with 0xFF, then reads up to `length` bytes of the
// file from `offset` into its start. Returns the number of bytes read (0 when
// the file cannot be opened or ends before the offset).
std::uint32_t ReadFileRangeInto(const std::string& path, std::uint32_t offset, std::uint32_t length,
                                std::span<std::uint8_t> buffer);

}  // namespace velmora
