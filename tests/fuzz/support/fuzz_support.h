// What every harness shares: reading a fuzz input field by field, stopping
// with a message when an invariant breaks, temporary folders, sparse files
// built from a few patches, and the checks of texts and paths that several
// harnesses make. Nothing here depends on libFuzzer, so the same harnesses
// also build with gcc for the replay of corpora and regression inputs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::fuzz {

// Reads the input front to back. Past the end every number reads 0 and every
// byte string is empty, so any input decodes to something.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  explicit FuzzInput(std::span<const std::uint8_t> bytes) : FuzzInput(bytes.data(), bytes.size()) {}

  bool empty() const { return pos_ >= size_; }
  std::size_t remaining() const { return size_ - pos_; }

  std::uint8_t Byte();
  std::uint16_t U16();  // little-endian
  std::uint32_t U32();
  std::uint64_t U64();
  // Up to n bytes.
  std::string_view Bytes(std::size_t n);
  // One length byte, then that many bytes.
  std::string_view ShortString();
  std::string_view Rest();

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The writing side of FuzzInput, for the seed maker.
class FuzzOutput {
 public:
  void Byte(std::uint8_t v) { bytes_.push_back(v); }
  void U16(std::uint16_t v);
  void U32(std::uint32_t v);
  void U64(std::uint64_t v);
  void Bytes(std::string_view text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
  void Bytes(std::span<const std::uint8_t> data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
  }
  void ShortString(std::string_view text);  // at most 255 bytes
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Prints what broke and aborts, so that libFuzzer keeps the input (and a
// replay under the ordinary test suite fails with the message).
[[noreturn]] void Fail(const char* condition, const std::string& what, const char* file, int line);

#define FUZZ_CHECK(condition, what)                                                  \
  do {                                                                               \
    if (!(condition)) ::velmora::fuzz::Fail(#condition, (what), __FILE__, __LINE__); \
  } while (0)

// A fresh folder below the process's scratch folder ($TMPDIR or /tmp), removed
// with everything in it (links are removed, never followed) when dropped.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// A file that is mostly zeros: a size and a few runs of bytes. Written as a
// sparse file, so that a package or a dump of several MiB costs a few
// writes, and decoded from the input relative to "anchors" (the offsets that
// matter to the parser: where components start and end), so that the fuzzer
// reaches a signature 0x3FEF0 bytes into a file with a two-byte delta.
struct Patch {
  std::uint64_t offset = 0;
  std::string bytes;
};

struct SparseImage {
  std::uint64_t size = 0;
  std::vector<Patch> patches;  // applied in order, clipped to size

  void WriteTo(const std::string& path) const;
  // The bytes of [offset, offset + length) as the file holds them.
  std::vector<std::uint8_t> Read(std::uint64_t offset, std::size_t length) const;
};

// Size: anchor index, signed 16-bit delta, clamped to [0, cap]. Then up to
// max_patches records: kind byte (even: literal, length byte and bytes; odd:
// a run of one value, 16-bit length + 1 and the value), anchor index, signed
// 16-bit delta.
SparseImage DecodeSparseImage(FuzzInput& in, std::span<const std::uint64_t> anchors,
                              std::uint64_t cap, std::size_t max_patches = SIZE_MAX);
// The opposite, for the seed maker: each offset as the nearest anchor and a
// delta. The size must lie within 32 KiB of an anchor; patches that lie
// farther from every anchor are left out.
// Returns the number of patch records written.
std::size_t EncodeSparseImage(FuzzOutput& out, const SparseImage& image,
                              std::span<const std::uint64_t> anchors);
// The runs of bytes that are not zero, as literal patches of at most 255
// bytes, skipping runs of zeros of at least min_gap bytes.
std::vector<Patch> NonZeroRuns(std::span<const std::uint8_t> bytes, std::uint64_t base,
                               std::size_t min_gap = 16);

bool IsValidUtf8(std::string_view text);
std::string Printable(std::string_view text);  // for messages: non-ASCII bytes as \xNN

}  // namespace velmora::fuzz
