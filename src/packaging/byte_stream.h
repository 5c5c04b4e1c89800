// Deterministic pseudo-random content. Every stream is named by the seed and a
// few labels (which model, which component, which version), so the same
// component of the same version comes out byte-identical in a device and in a
// package, while any other version or component differs everywhere.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace velmora::packaging {

class ByteStream {
 public:
  ByteStream(std::uint64_t seed, std::initializer_list<std::string_view> labels);

  // Fills the range; no byte equals the one before it, so the content has no
  // runs and a comparison that looks at the wrong range notices.
  void Fill(std::span<std::uint8_t> out);
  std::uint64_t Next();

 private:
  std::uint64_t state_;
  std::uint8_t last_ = 0;
  bool have_last_ = false;
};

}  // namespace velmora::packaging
