/*
 * Turns a fuzzer's flat bytes into structured values and back, and supplies the scratch folders
 * and text checks the harnesses need. Reads past the end of the input give zeros or shorter text
 * instead of an error, so decoding works on input of any length. Large files are held as a size
 * plus patches, with offsets written as an anchor index and a signed 16-bit delta; encoder and
 * decoder must therefore be given the same anchors in the same order. Scratch folders nest under
 * one root per process. A broken check or an unusable file system ends in std::abort.
 */
#include "support/fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <system_error>

namespace velmora::fuzz {
namespace fs = std::filesystem;

std::uint8_t FuzzInput::Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

std::uint16_t FuzzInput::U16() {
  // The low byte is read in its own statement because C++ does not fix the order in which the
  // operands of | are evaluated; U32 and U64 do the same. Bytes 34 12 give 0x1234.
  const std::uint16_t low = Byte();
  return static_cast<std::uint16_t>(low | Byte() << 8);
}

std::uint32_t FuzzInput::U32() {
  const std::uint32_t low = U16();
  return low | std::uint32_t{U16()} << 16;
}

std::uint64_t FuzzInput::U64() {
  const std::uint64_t low = U32();
  return low | std::uint64_t{U32()} << 32;
}

// The view points into the input buffer and must not outlive it. A length beyond the end is cut to
// what remains.
std::string_view FuzzInput::Bytes(std::size_t n) {
  n = std::min(n, remaining());
  const std::string_view out(reinterpret_cast<const char*>(data_) + pos_, n);
  pos_ += n;
  return out;
}

std::string_view FuzzInput::ShortString() { return Bytes(Byte()); }

std::string_view FuzzInput::Rest() { return Bytes(remaining()); }

void FuzzOutput::U16(std::uint16_t v) {
  Byte(static_cast<std::uint8_t>(v));
  Byte(static_cast<std::uint8_t>(v >> 8));
}

void FuzzOutput::U32(std::uint32_t v) {
  U16(static_cast<std::uint16_t>(v));
  U16(static_cast<std::uint16_t>(v >> 16));
}

void FuzzOutput::U64(std::uint64_t v) {
  U32(static_cast<std::uint32_t>(v));
  U32(static_cast<std::uint32_t>(v >> 32));
}

void FuzzOutput::ShortString(std::string_view text) {
  // Cut to 255 so that the length fits the single byte that FuzzInput::ShortString reads first.
  text = text.substr(0, 255);
  Byte(static_cast<std::uint8_t>(text.size()));
  Bytes(text);
}

void Fail(const char* condition, const std::string& what, const char* file, int line) {
  std::fprintf(stderr, "\nINVARIANT BROKEN: %s\n  check: %s\n  at %s:%d\n", what.c_str(), condition,
               file, line);
  std::fflush(stderr);
  std::abort();
}

namespace {

// A new folder prefix + random digits in `base`, never one that was there
// (what mkdtemp promises, on Windows too).
fs::path MakeUniqueFolder(const fs::path& base, const std::string& prefix) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path folder = base / (prefix + std::to_string(random() % 1000000000));
    std::error_code ec;
    // A folder that already exists gives false without an error, so another number is tried; a
    // real error ends the loop at once.
    if (fs::create_directory(folder, ec)) return folder;
    if (ec) break;
  }
  std::fprintf(stderr, "velmora fuzz: cannot make a folder in %s\n", base.string().c_str());
  std::abort();
}

// One scratch folder per process, removed at exit; every TempFolder lies in it.
fs::path ScratchRoot() {
  static const fs::path root = [] {
    // TMPDIR, else /tmp on Linux; TMP or TEMP on Windows.
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    static const fs::path made = MakeUniqueFolder(ec ? fs::path("/tmp") : base, "velmora-fuzz-");
    // Registered after `made` is constructed, so the handler runs before `made` is destroyed. It
    // cannot use `root`, which is finished later and so destroyed earlier. std::abort runs no exit
    // handlers, so the folder stays behind after a failed check.
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(made, ignored);
    });
    return made;
  }();
  return root;
}

}  // namespace

TempFolder::TempFolder() { path_ = MakeUniqueFolder(ScratchRoot(), "t-").string(); }

TempFolder::~TempFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void SparseImage::WriteTo(const std::string& path) const {
  // The size first: the file system keeps the unwritten stretches as holes.
  std::error_code ec;
  { std::ofstream create(path, std::ios::binary | std::ios::trunc); }
  fs::resize_file(path, size, ec);
  // Opening with in as well as out keeps the resized file; out alone would truncate it to nothing.
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  bool ok = !ec && out.good();
  for (const Patch& p : patches) {
    // Also keeps size - p.offset below from wrapping round. A patch that crosses the end is
    // shortened, so the file keeps its size.
    if (p.offset >= size) continue;
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(p.bytes.size(), size - p.offset));
    out.seekp(static_cast<std::streamoff>(p.offset));
    out.write(reinterpret_cast<const char*>(p.bytes.data()), static_cast<std::streamsize>(n));
    ok = ok && out.good();
  }
  out.close();
  if (!ok || out.fail()) {
    std::fprintf(stderr, "velmora fuzz: cannot write %s\n", path.c_str());
    std::abort();
  }
}

// Gives the bytes WriteTo would put in the file, without a file: zeros where no patch lies, later
// patches over earlier ones, and a shorter or empty result at the end of the image.
std::vector<std::uint8_t> SparseImage::Read(std::uint64_t offset, std::size_t length) const {
  std::vector<std::uint8_t> out;
  if (offset >= size) return out;
  out.assign(static_cast<std::size_t>(std::min<std::uint64_t>(length, size - offset)), 0);
  for (const Patch& p : patches) {
    // The part of the patch inside both the file and [offset, offset + out.size()).
    const std::uint64_t first = std::max(p.offset, offset);
    // With offset 100, length 50 and a 20-byte patch at 90 in a larger image, first is 100 and end
    // 110: ten bytes go to the start of out, taken from index 10 of the patch.
    const std::uint64_t end =
        std::min({p.offset + p.bytes.size(), size, offset + std::uint64_t{out.size()}});
    if (first >= end) continue;
    std::memcpy(out.data() + (first - offset), p.bytes.data() + (first - p.offset),
                static_cast<std::size_t>(end - first));
  }
  return out;
}

namespace {

// Reads three bytes, or two when there are no anchors, as no index is then needed. A delta that
// would go below zero gives 0: anchor 0x10 with delta -0x20.
std::uint64_t AnchorPlusDelta(FuzzInput& in, std::span<const std::uint64_t> anchors) {
  const std::uint64_t anchor = anchors.empty() ? 0 : anchors[in.Byte() % anchors.size()];
  const auto delta = static_cast<std::int16_t>(in.U16());
  if (delta < 0 && anchor < static_cast<std::uint64_t>(-delta)) return 0;
  return anchor + static_cast<std::uint64_t>(static_cast<std::int64_t>(delta));
}

// The nearest anchor and the delta to it; false when none lies within reach.
bool NearestAnchor(std::uint64_t offset, std::span<const std::uint64_t> anchors,
                   std::uint8_t* index, std::int16_t* delta) {
  std::uint64_t best_distance = UINT64_MAX;
  // The index must fit one byte, so anchors after the first 256 are not considered. On a tie the
  // earlier anchor stays.
  for (std::size_t i = 0; i < anchors.size() && i < 256; ++i) {
    const std::uint64_t distance = offset > anchors[i] ? offset - anchors[i] : anchors[i] - offset;
    if (distance < best_distance) {
      *index = static_cast<std::uint8_t>(i);
      best_distance = distance;
    }
  }
  if (best_distance > 32767) return false;
  *delta = static_cast<std::int16_t>(offset - anchors[*index]);
  return true;
}

void EncodeOffset(FuzzOutput& out, std::uint8_t index, std::int16_t delta) {
  out.Byte(index);
  out.U16(static_cast<std::uint16_t>(delta));
}

}  // namespace

// An even kind is followed by literal bytes, an odd one by a 16-bit length less one and a fill
// byte, giving 1 to 65536 equal bytes. Dropped patches still count towards max_patches.
SparseImage DecodeSparseImage(FuzzInput& in, std::span<const std::uint64_t> anchors,
                              std::uint64_t cap, std::size_t max_patches) {
  SparseImage image;
  image.size = std::min(AnchorPlusDelta(in, anchors), cap);
  for (std::size_t n = 0; n < max_patches && !in.empty(); ++n) {
    const std::uint8_t kind = in.Byte();
    Patch patch;
    patch.offset = AnchorPlusDelta(in, anchors);
    if (kind % 2 == 0) {
      patch.bytes = std::string(in.ShortString());
    } else {
      const std::size_t length = std::size_t{in.U16()} + 1;
      patch.bytes.assign(length, static_cast<char>(in.Byte()));
    }
    if (patch.offset < image.size) image.patches.push_back(std::move(patch));
  }
  return image;
}

std::size_t EncodeSparseImage(FuzzOutput& out, const SparseImage& image,
                              std::span<const std::uint64_t> anchors) {
  std::size_t records = 0;
  std::uint8_t index = 0;
  std::int16_t delta = 0;
  if (!NearestAnchor(image.size, anchors, &index, &delta)) {
    std::fprintf(stderr, "velmora fuzz: size 0x%llx is no anchor's neighbour\n",
                 static_cast<unsigned long long>(image.size));
    std::abort();
  }
  EncodeOffset(out, index, delta);
  for (const Patch& p : image.patches) {
    // A record's text holds at most 255 bytes, so 600 bytes become records of 255, 255 and 90,
    // each with its own nearest anchor. Pieces out of reach of the anchors are left out and not
    // counted, while an unreachable size aborts.
    for (std::size_t at = 0; at < p.bytes.size(); at += 255) {
      if (!NearestAnchor(p.offset + at, anchors, &index, &delta)) continue;
      out.Byte(0);
      EncodeOffset(out, index, delta);
      out.ShortString(std::string_view(p.bytes).substr(at, 255));
      ++records;
    }
  }
  return records;
}

// Short gaps stay inside a run to save records. With min_gap 4, the bytes 5 0 0 7 0 0 0 0 9 give
// one run 5 0 0 7 and another of 9. min_gap must be at least 1 for the scan to advance.
std::vector<Patch> NonZeroRuns(std::span<const std::uint8_t> bytes, std::uint64_t base,
                               std::size_t min_gap) {
  std::vector<Patch> runs;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == 0) {
      ++i;
      continue;
    }
    // A run ends at min_gap zeros in a row (or at the end).
    std::size_t end = i, zeros = 0;
    while (end < bytes.size() && zeros < min_gap) {
      zeros = bytes[end] == 0 ? zeros + 1 : 0;
      ++end;
    }
    end -= zeros;
    for (std::size_t at = i; at < end; at += 255) {
      const std::size_t n = std::min<std::size_t>(255, end - at);
      runs.push_back({base + at, std::string(reinterpret_cast<const char*>(&bytes[at]), n)});
    }
    i = end;
  }
  return runs;
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    std::uint32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    if (text.size() - i <= extra) return false;  // cut off
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF are no UTF-8.
    static constexpr std::uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below the two-byte minimum 0x80, and is refused; C3 A9 gives 0xE9 and
    // passes.
    if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string Printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, as \x5C, so that a literal "\x0A" in the text cannot be
    // confused with an escaped line break.
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
  return out;
}

}  // namespace velmora::fuzz
