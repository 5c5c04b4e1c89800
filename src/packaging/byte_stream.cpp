/*
 * Turns a seed and a list of labels into a repeatable byte sequence. The constructor hashes them
 * into a 64-bit state, Next advances and scrambles that state into a word, and Fill spends the
 * words byte by byte. The order of labels and of calls is part of the result.
 */
#include "packaging/byte_stream.h"

namespace velmora::packaging {
namespace {

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

std::uint64_t Mix(std::uint64_t hash, std::string_view text) {
  for (unsigned char c : text) hash = (hash ^ c) * kFnvPrime;
  return (hash ^ 0xFF) * kFnvPrime;  // a separator, so "ab","c" differs from "a","bc"
}

}  // namespace

ByteStream::ByteStream(std::uint64_t seed, std::initializer_list<std::string_view> labels) {
  std::uint64_t hash = kFnvOffset;
  // Shifting takes the seed low byte first on any host, so the content does not depend on byte
  // order.
  for (int i = 0; i < 8; ++i) hash = (hash ^ ((seed >> (8 * i)) & 0xFF)) * kFnvPrime;
  for (auto label : labels) hash = Mix(hash, label);
  state_ = hash;
}

// splitmix64: small, fast and good enough for test content.
std::uint64_t ByteStream::Next() {
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

void ByteStream::Fill(std::span<std::uint8_t> out) {
  std::size_t i = 0;
  while (i < out.size()) {
    std::uint64_t word = Next();
    // Unused bytes of the last word are dropped: two fills of 4 bytes draw two words, while one
    // fill of 8 draws one.
    for (int k = 0; k < 8 && i < out.size(); ++k, ++i) {
      auto byte = static_cast<std::uint8_t>(word >> (8 * k));
      // Flipping the lowest bit always gives a different value: 0x41 after 0x41 becomes 0x40. The
      // last byte is remembered between calls, so the rule also holds where two fills meet.
      if (have_last_ && byte == last_) byte ^= 0x01;
      out[i] = byte;
      last_ = byte;
      have_last_ = true;
    }
  }
}

}  // namespace velmora::packaging
