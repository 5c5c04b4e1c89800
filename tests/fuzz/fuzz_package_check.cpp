// Package files: the header and the pre-flight check, for the model the input
// names. Whatever the file holds, a package the check lets through has every
// component the model's steps take inside the file and inside its own region
// of device memory (firmware area, voice pack below the database, database
// below the end of data memory or the menu block, an 8 KiB signature block),
// and a firmware that is this model's.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/model_catalogue.h"
#include "engine/package_header.h"
#include "engine/package_preflight.h"
#include "support/fuzz_support.h"
#include "support/input_formats.h"

namespace velmora::fuzz {
namespace {

// ---- Calls into the core (the only lines to change when its interfaces move).

PackageProblem Check(int model, const std::string& path, const std::array<char, 4>& fw_field) {
  return CheckPackage(model, path, fw_field);
}

// The header as the engine reads it for a job, and the firmware length
// GetFwLength gives the model.
PackageHeader EngineHeader(int model, const std::string& path, std::uint32_t* fw_length) {
  PackageHeader header;
  *fw_length = GetFwLength(model, path, header);
  return header;
}

// ---- The rules, stated here on their own.

constexpr std::uint64_t kMaxComponent = 0x800000;  // what one comparison holds

std::uint32_t Le32(const std::vector<std::uint8_t>& b, int at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

struct Range {
  const char* what;
  std::uint64_t offset;  // in the file
  std::uint64_t length;
};

std::string Describe(const Range& r, int model) {
  return std::string(r.what) + " of model " + std::to_string(model) + " at " +
         std::to_string(r.offset) + " length " + std::to_string(r.length);
}

void ExpectInside(const Range& r, std::uint64_t file_size, std::uint64_t room, int model) {
  if (r.length == 0) return;  // nothing is written
  FUZZ_CHECK(r.offset + r.length <= file_size, "accepted " + Describe(r, model) +
                                                   " runs past the end of a file of " +
                                                   std::to_string(file_size) + " bytes");
  FUZZ_CHECK(r.length <= room && r.length <= kMaxComponent,
             "accepted " + Describe(r, model) + " exceeds its region of " + std::to_string(room));
}

// The firmware as the check must have seen it: not blank, and not marked
// for another model.
void ExpectOwnFirmware(const SparseImage& file, const ModelInfo& m, const Range& fw) {
  if (fw.length == 0) return;
  const std::uint64_t write_start = m.fw_write_start - FIRMWARE_BASE;
  const std::uint64_t at = FirmwareSignatureOffset(m.code) - write_start;
  if (at + 8 <= fw.length) {
    const auto sig = file.Read(fw.offset + at, 8);
    const bool marked = sig.size() == 8 && sig[0] == 0xA4 && sig[1] == 0x5B && sig[2] == 0x6D;
    FUZZ_CHECK(!marked || sig[3] == m.code, "accepted firmware whose signature names model " +
                                                std::to_string(sig[3]) + " for model " +
                                                std::to_string(m.code));
  }
  const auto bytes = file.Read(fw.offset, static_cast<std::size_t>(fw.length));
  FUZZ_CHECK(std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0xFF; }),
             "accepted a blank firmware for model " + std::to_string(m.code));
}

// Where the database of a package with this name goes (models 3 and 4 by the
// firmware field's four digits), or nothing when the field cannot say.
std::optional<std::uint64_t> DatabaseAddress(const ModelInfo& m,
                                             const std::array<char, 4>& fw_field) {
  if (m.layout_threshold == 0) return m.db_address;
  std::uint32_t version = 0;
  for (char c : fw_field) {
    if (c < '0' || c > '9') return std::nullopt;
    version = version << 8 | static_cast<std::uint32_t>(c - '0');
  }
  return DatabaseAddressForFirmware(m.code, version);
}

void ExpectAcceptable(const PackageCheckInput& input, const std::string& path) {
  const ModelInfo& m = ModelFor(input.model);
  FUZZ_CHECK(m.code != 0 && m.fw_area_size > kFirmwareCompareOffset,
             "accepted a package for model code " + std::to_string(input.model));
  const std::uint64_t size = input.file.size;
  std::vector<std::uint8_t> header = input.file.Read(0, 16);
  if (m.code == 1) header.assign(16, 0);  // a bare firmware image has no header
  FUZZ_CHECK(header.size() == 16, "accepted a package without its 16-byte header");

  const std::uint64_t fw_length = m.code == 1         ? size
                                  : m.fw_fixed_length ? m.fw_fixed_length
                                                      : Le32(header, 1);
  const Range fw{"firmware", m.fw_package_offset, fw_length};
  ExpectInside(fw, size, m.fw_area_size - kFirmwareCompareOffset, m.code);
  ExpectOwnFirmware(input.file, m, fw);

  const std::uint64_t data_end =
      m.menu_location == MenuLocation::kB ? kMenuAddressB : m.data_area_size;
  std::uint64_t db_address = data_end;
  if (HasDatabaseStep(m.code)) {
    const auto address = DatabaseAddress(m, input.fw_field);
    FUZZ_CHECK(address.has_value(), "accepted a package of model " + std::to_string(m.code) +
                                        " whose name's firmware field is not four digits");
    db_address = *address;
  }
  if (HasVoiceStep(m.code)) {
    const Range voice{"voice", m.voice_package_offset, Le32(header, 5)};
    ExpectInside(voice, size, std::min(db_address, data_end), m.code);
  }
  if (HasDatabaseStep(m.code)) {
    const Range db{"database", m.db_package_offset, Le32(header, 9)};
    ExpectInside(db, size, data_end > db_address ? data_end - db_address : 0, m.code);
  }
  if (m.components & kHasSignature) {
    const Range sig{"signature block", kSignaturePackageOffset,
                    std::uint64_t{header[13]} | std::uint64_t{header[14]} << 8};
    FUZZ_CHECK(sig.length == 0 || sig.length == kSignatureBlockSize,
               "accepted a signature block of " + std::to_string(sig.length) + " bytes");
    ExpectInside(sig, size, kSignatureBlockSize, m.code);
  }
}

}  // namespace
}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  using namespace velmora::fuzz;
  FuzzInput in(data, size);
  const PackageCheckInput input = PackageCheckInput::Decode(in);
  static const TempFolder folder;
  const std::string path = (folder.path() / "package.bin").string();
  input.file.WriteTo(path);

  // The engine's own reading of the header agrees with the bytes.
  if (input.model != 1 && input.file.size >= 16) {
    std::uint32_t fw_length = 0;
    const PackageHeader header = EngineHeader(input.model, path, &fw_length);
    const auto bytes = input.file.Read(0, 16);
    FUZZ_CHECK(header.dwFwLength == Le32(bytes, 1) && header.dwVoiceLength == Le32(bytes, 5) &&
                   header.dwDbLength == Le32(bytes, 9) &&
                   header.wSigLength == (bytes[13] | bytes[14] << 8),
               "the engine's header differs from the file's first 16 bytes");
    const ModelInfo& m = ModelFor(input.model);
    FUZZ_CHECK(fw_length == (m.fw_fixed_length ? m.fw_fixed_length : Le32(bytes, 1)),
               "the engine's firmware length is neither fixed nor the header's");
  }

  const PackageProblem problem = Check(input.model, path, input.fw_field);
  if (problem == PackageProblem::kNone) {
    ExpectAcceptable(input, path);
  } else {
    FUZZ_CHECK(!PackageProblemText(problem).empty(), "a refusal without a text");
  }
  return 0;
}
