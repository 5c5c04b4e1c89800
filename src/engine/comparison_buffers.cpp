#include "engine/comparison_buffers.h"

#include <algorithm>
#include <fstream>
#include <memory>

namespace velmora {

void ComparisonBuffers::Allocate() {
  // Not zeroed: every use fills what it reads.
  if (!storage_)
    storage_ = std::make_unique_for_overwrite<std::uint8_t[]>(2 * kComparisonBufferSize);
}

std::span<std::uint8_t> ComparisonBuffers::Device() {
  Allocate();
  return {storage_.get(), kComparisonBufferSize};
}

std::span<std::uint8_t> ComparisonBuffers::Package() {
  Allocate();
  return {storage_.get() + kComparisonBufferSize, kComparisonBufferSize};
}

std::uint32_t ReadFileRangeInto(const std::string& path, std::uint32_t offset, std::uint32_t length,
                                std::span<std::uint8_t> buffer) {
  // Only the span handed in is touched: filling all 8 MiB for every
  // comparison cost more than the device commands of a whole update.
  length = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(buffer.size()));
  std::streamsize got = 0;
  std::ifstream in(path, std::ios::binary);
  if (in && length != 0) {
    in.seekg(offset);
    if (in) {
      in.read(reinterpret_cast<char*>(buffer.data()), length);
      got = in.gcount();
    }
  }
  // Whatever the file does not have stays 0xFF.
  std::fill(buffer.begin() + got, buffer.end(), 0xFF);
  return static_cast<std::uint32_t>(got);
}

}  // namespace velmora
