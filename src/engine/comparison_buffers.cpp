#include "engine/comparison_buffers.h"

#include <algorithm>
#include <fstream>
#include <memory>

namespace velmora {
namespace {

std::unique_ptr<std::uint8_t[]>& Storage() {
  static auto storage = std::make_unique_for_overwrite<std::uint8_t[]>(2 * kComparisonBufferSize);
  return storage;
}

}  // namespace

ComparisonBuffers::ComparisonBuffers() {
  std::uint8_t* base = Storage().get();
  device_side_ = {base, kComparisonBufferSize};
  package_side_ = {base + kComparisonBufferSize, kComparisonBufferSize};
}

ComparisonBuffers::Lease ComparisonBuffers::Acquire() {
  static ComparisonBuffers buffers;
  return Lease(buffers);
}

std::uint32_t ReadFileRangeInto(const std::string& path, std::uint32_t offset, std::uint32_t length,
                                std::span<std::uint8_t> buffer) {
  std::fill(buffer.begin(), buffer.end(), 0xFF);
  length = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(buffer.size()));
  std::ifstream in(path, std::ios::binary);
  if (!in || length == 0) return 0;
  in.seekg(offset);
  if (!in) return 0;
  in.read(reinterpret_cast<char*>(buffer.data()), length);
  const auto got = in.gcount();
  // A read that ends early leaves the rest of the buffer as it was filled.
  if (got < static_cast<std::streamsize>(length)) {
    std::fill(buffer.begin() + got, buffer.begin() + length, 0xFF);
  }
  return static_cast<std::uint32_t>(got);
}

}  // namespace velmora
