// The input format of every harness, decoded here and encoded by the seed
// maker, so that both always agree. A harness whose input is one text or one
// file (entry names, the settings files' text) takes the bytes as they are;
// the others carry a few leading fields (a model code, what the work folder
// held before) and then the file, sparse, relative to the offsets that the
// parser cares about for that model.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/fuzz_support.h"

namespace velmora::fuzz {

// Package files: header, pre-flight check, `velmora-pkg inspect`.
// The offsets where the parsers of a package look: the header, each
// component's start and end by the model's layout and the header's lengths,
// the firmware signature, the signature block.
std::vector<std::uint64_t> PackageAnchors(int model, const std::array<std::uint8_t, 16>& header);
inline constexpr std::uint64_t kMaxPackageSize = 0x1000000;

// model (signed byte), firmware field of the name (4 bytes), header (16
// bytes), then the file as a sparse image whose first patch is the header.
struct PackageCheckInput {
  int model = 0;
  std::array<char, 4> fw_field{};
  std::array<std::uint8_t, 16> header{};
  SparseImage file;

  static PackageCheckInput Decode(FuzzInput& in);
  void Encode(FuzzOutput& out) const;
};

// model option of `inspect --model` (signed byte, 0: by the name), file name
// (short string), header (16 bytes), then the file as above.
struct PackageInspectInput {
  int model = 0;
  std::string name;
  std::array<std::uint8_t, 16> header{};
  SparseImage file;

  static PackageInspectInput Decode(FuzzInput& in);
  void Encode(FuzzOutput& out) const;
};

// What lies at "update" in the work folder before the unpacking, then the
// model (an index into the models the server serves), then the archive bytes.
enum class StagingBefore { kNothing, kUserFolder, kLinkOutside, kLeftOver, kFile, kCount };
struct StagingArchiveInput {
  StagingBefore before = StagingBefore::kNothing;
  int model = 8;
  std::string archive;

  static StagingArchiveInput Decode(FuzzInput& in);
  void Encode(FuzzOutput& out) const;
};
// The model codes that download from the server.
const std::vector<int>& ServerModels();

// Model (index into ServerModels), voice list item data, flags (bit 0: a
// --server-host follows as a short string), then the raw version text.
struct ServerVersionInput {
  int model = 8;
  int voice = 0;
  bool has_host = false;
  std::string host;
  std::string raw;

  static ServerVersionInput Decode(FuzzInput& in);
  void Encode(FuzzOutput& out) const;
};

// Model code (signed byte), the 45 bytes of a menu settings block, then the
// text of the "Parameters.ini" found in the work folder.
struct MenuFileInput {
  int model = 8;
  std::array<std::uint8_t, 45> block{};
  std::string file_text;

  static MenuFileInput Decode(FuzzInput& in);
  void Encode(FuzzOutput& out) const;
};

// Flags (bit 0: the command completes with good status), then the answer
// bytes (at most the 1024-byte transfer; the rest of the buffer stays zero).
struct IdentifyInput {
  bool command_ok = true;
  std::string answer;

  static IdentifyInput Decode(FuzzInput& in);
  void Encode(FuzzOutput& out) const;
};

// Offsets where identification looks in the two dumps of a model.
std::vector<std::uint64_t> FirmwareDumpAnchors(int model);
std::vector<std::uint64_t> DataDumpAnchors(int model);

struct UntrustedRange {
  bool data_dump = false;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// Model code from the identify answer (signed byte), its firmware version (4)
// and database characters (8); the number of untrusted ranges (byte, up to
// 15), each a flags byte (bit 0: in the data dump, bit 1: offset and length
// as raw 64-bit numbers, otherwise an anchor offset and a 32-bit length);
// the number of firmware dump patches (byte), the firmware dump, and the data
// dump to the end.
struct InstalledVersionsInput {
  int code = 8;
  std::array<std::uint8_t, 4> fw_version{};
  std::array<char, 8> db_version{};
  std::vector<UntrustedRange> ranges;
  SparseImage fw_dump;
  SparseImage data_dump;

  // The model the dumps are read as: the identify code after the rule for
  // devices of the old type.
  int Model() const;
  static InstalledVersionsInput Decode(FuzzInput& in);
  void Encode(FuzzOutput& out) const;
};

}  // namespace velmora::fuzz
