// SHA-256 (FIPS 180-4), for the hashes a backup's manifest keeps of its files:
// a restore refuses files that no longer hash to what was recorded.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velmora {

class Sha256 {
 public:
  Sha256();
  void Update(std::span<const std::uint8_t> bytes);
  std::array<std::uint8_t, 32> Final();

 private:
  void Compress(const std::uint8_t* block);
  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t total_ = 0;
};

// Lower-case hex of a digest.
std::string HexDigest(std::span<const std::uint8_t> digest);
std::string Sha256Hex(std::span<const std::uint8_t> bytes);
// The file's digest in hex; nothing when it cannot be read.
std::optional<std::string> Sha256OfFile(const std::string& path);

}  // namespace velmora
