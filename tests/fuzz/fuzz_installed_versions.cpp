// Installed-version identification on arbitrary dumps with arbitrary
// untrusted ranges, for any model code the identify answer may give. No
// version is ever taken from an untrusted byte: identification runs once on
// the dumps as they are and again after the untrusted bytes have been
// changed (in three ways, so that no sum of bytes stays equal by chance), and
// every result must stay the same. A result that follows an untrusted byte
// was read from it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "device/device_identity.h"
#include "device/dump_integrity.h"
#include "device/model_catalogue.h"
#include "support/fuzz_support.h"
#include "support/input_formats.h"
#include "versions/installed_versions.h"

namespace velmora::fuzz {
namespace {

// ---- Calls into the core (the only lines to change when its interfaces move).

const TempFolder& WorkFolder() {
  static const TempFolder work;
  return work;
}

// Identification of the two dumps, with the identity the answer gave (after
// the rule for devices of the old type) and the ranges the dump reader marked.
DeviceIdentity Identify(const InstalledVersionsInput& input, const std::string& fw_path,
                        const std::string& data_path) {
  DeviceIdentity identity;
  identity.nModel = static_cast<std::int8_t>(input.Model());
  identity.bOldHardware = input.Model() != input.code ? 1 : 0;
  identity.abFwVersion = input.fw_version;
  identity.acDbVersion = input.db_version;
  DumpIntegrity integrity;
  for (const UntrustedRange& r : input.ranges) {
    integrity.MarkRangeUntrusted(r.data_dump ? data_path : fw_path, r.offset, r.length);
  }
  IdentifyFirmwareVersion(identity, integrity, fw_path);
  IdentifyDataVersions(identity, integrity, data_path);
  return identity;
}

// ---- The checks.

// The untrusted bytes of a dump that the file holds, as [first, end) pairs.
std::vector<std::pair<std::uint64_t, std::uint64_t>> UntrustedBytes(
    const InstalledVersionsInput& input, bool data_dump, std::uint64_t file_size) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const UntrustedRange& r : input.ranges) {
    if (r.data_dump != data_dump || r.length == 0 || r.offset >= file_size) continue;
    // A range that would run past the end of the numbers runs to the end.
    const std::uint64_t end = r.length > UINT64_MAX - r.offset ? UINT64_MAX : r.offset + r.length;
    out.emplace_back(r.offset, std::min(end, file_size));
  }
  return out;
}

// The dump with its untrusted bytes changed: 0 flips every bit of each, 1
// adds one to each, 2 adds one to the first of each range only.
SparseImage Altered(const SparseImage& dump,
                    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& untrusted,
                    int way) {
  SparseImage altered = dump;
  for (const auto& [first, end] : untrusted) {
    const std::uint64_t length = way == 2 ? 1 : end - first;
    std::vector<std::uint8_t> bytes = dump.Read(first, static_cast<std::size_t>(length));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(way == 0 ? b ^ 0xFF : b + 1);
    altered.patches.push_back({first, std::string(bytes.begin(), bytes.end())});
  }
  return altered;
}

std::string Hex(const std::uint8_t* bytes, std::size_t n) {
  std::string out;
  char text[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(text, sizeof text, "%02X", bytes[i]);
    out += text;
  }
  return out;
}

void ExpectSame(const DeviceIdentity& a, const DeviceIdentity& b, int model, int way) {
  const std::string context = " of model " + std::to_string(model) +
                              " follows untrusted bytes (change " + std::to_string(way) + "): ";
  FUZZ_CHECK(a.abFwVersion == b.abFwVersion, "the firmware version" + context +
                                                 Hex(a.abFwVersion.data(), 4) + " vs " +
                                                 Hex(b.abFwVersion.data(), 4));
  FUZZ_CHECK(a.nDataLayout == b.nDataLayout, "the data layout" + context);
  FUZZ_CHECK(a.abVoiceVersion == b.abVoiceVersion, "the voice version" + context +
                                                       Hex(a.abVoiceVersion.data(), 4) + " vs " +
                                                       Hex(b.abVoiceVersion.data(), 4));
  FUZZ_CHECK(a.acDbVersion == b.acDbVersion, "the database version" + context);
  FUZZ_CHECK(a.abSigVersion == b.abSigVersion, "the signature version" + context);
  FUZZ_CHECK(a.nModel == b.nModel && a.bOldHardware == b.bOldHardware, "the model" + context);
}

}  // namespace
}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  using namespace velmora::fuzz;
  FuzzInput in(data, size);
  const InstalledVersionsInput input = InstalledVersionsInput::Decode(in);
  const std::string fw_path = (WorkFolder().path() / "TempFwData.bin").string();
  const std::string data_path = (WorkFolder().path() / "TempImageData.bin").string();

  input.fw_dump.WriteTo(fw_path);
  input.data_dump.WriteTo(data_path);
  const DeviceIdentity first = Identify(input, fw_path, data_path);
  FUZZ_CHECK(first.nModel == input.Model(), "identification changed the model");

  const auto fw_untrusted = UntrustedBytes(input, false, input.fw_dump.size);
  const auto data_untrusted = UntrustedBytes(input, true, input.data_dump.size);
  if (fw_untrusted.empty() && data_untrusted.empty()) return 0;
  for (int way = 0; way < 3; ++way) {
    Altered(input.fw_dump, fw_untrusted, way).WriteTo(fw_path);
    Altered(input.data_dump, data_untrusted, way).WriteTo(data_path);
    ExpectSame(first, Identify(input, fw_path, data_path), input.Model(), way);
  }
  return 0;
}
