/*
 * Fills the version fields of a DeviceIdentity from the two dump files. Firmware is looked up in
 * the checksum table where the model's catalogue rule asks for it, with the signature as the
 * second choice; other models use the signature directly. This pass may also settle nDataLayout,
 * which the data pass needs to find the database, so IdentifyFirmwareVersion has to run before
 * IdentifyDataVersions. Every read is preceded by a trust check of its byte range, and an
 * untrusted range yields 0xFF bytes in place of a version.
 */
#include "versions/installed_versions.h"

#include <algorithm>
#include <fstream>
#include <span>

#include "device/device_identity.h"
#include "device/dump_integrity.h"
#include "device/model_catalogue.h"
#include "versions/database_address.h"
#include "versions/firmware_signature.h"
#include "versions/known_image_match.h"

namespace velmora {
namespace {

constexpr VersionBytes kMissingVersion{0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::array<char, 8> kMissingDb{'\xFF', '\xFF', '\xFF', '\xFF',
                                         '\xFF', '\xFF', '\xFF', '\xFF'};
// The database header: 11 bytes, 12 bytes into the database; the version
// characters are its bytes 1, 3 and 5 to 10.
constexpr std::uint32_t kDbHeaderOffset = 12;
constexpr int kDbHeaderLength = 11;
// Entry i is the header byte that becomes character i: character 2 comes from header byte 5, which
// lies 12 + 5 = 17 bytes into the database. The largest entry must stay below kDbHeaderLength; 10
// is the last byte read.
constexpr int kDbVersionPlaces[8] = {1, 3, 5, 6, 7, 8, 9, 10};

// Keeps "read, but nothing recognised" apart from "the bytes cannot be relied on": after kNotFound
// a caller may try another source or keep the old value, after kUntrusted it writes the missing
// value.
enum class Outcome { kFound, kNotFound, kUntrusted };

bool UsesKnownFirmwareTable(int model) {
  return ModelFor(model).fw_version_rule == FirmwareVersionRule::kKnownImages;
}

// The bytes at a fixed place, when the dump holds them and they can be trusted.
bool ReadFixedPlace(const DumpIntegrity& trust, std::istream& file, const std::string& path,
                    std::uint64_t offset, std::span<std::uint8_t> out) {
  // Reading alone would not reveal a failed block, because its place in the file is filled with
  // 0xFF and reads without error.
  if (!trust.IsRangeTrusted(path, offset, out.size())) return false;
  // The stream is shared by several reads, and a fail bit left by a short one would make seekg
  // fail.
  file.clear();
  file.seekg(static_cast<std::streamoff>(offset));
  if (!file) return false;
  file.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  // A dump that ends inside the range counts as a failure. out may then be partly overwritten, so
  // callers use it only after true.
  return file.gcount() == static_cast<std::streamsize>(out.size());
}

Outcome FirmwareFromTable(const DumpIntegrity& trust, std::istream& file, const std::string& path,
                          int model, TableSearch& search) {
  const auto rows = KnownFirmwareTable(model);
  // All rows start at the same offset, so the longest one covers the others. For model 4 that is
  // 117488 bytes from 12288, up to offset 129775; one bad block in there rules out the whole
  // table, even for shorter rows that end before it.
  if (!trust.IsRangeTrusted(path, kKnownFirmwareStart, LongestRow(rows)))
    return Outcome::kUntrusted;
  search = SearchKnownFirmware(file, model);
  // Several matches also count as found; the caller tells them apart with Unique().
  return search.matches > 0 ? Outcome::kFound : Outcome::kNotFound;
}

Outcome FirmwareFromSignature(const DumpIntegrity& trust, std::istream& file,
                              const std::string& path, int model, VersionBytes& version) {
  if (!trust.IsRangeTrusted(path, FirmwareSignatureOffset(model), kSignatureLength)) {
    return Outcome::kUntrusted;
  }
  return ReadFirmwareSignature(file, model, version) ? Outcome::kFound : Outcome::kNotFound;
}

// When no signature is found the identity stays untouched, so the version from the identify answer
// survives. An untrusted signature overwrites the version but leaves nDataLayout alone, a
// combination that DatabasePlaceKnown looks at later.
void ApplySignature(DeviceIdentity& id, const DumpIntegrity& trust, std::istream& file,
                    const std::string& path, int model) {
  VersionBytes version{};
  switch (FirmwareFromSignature(trust, file, path, model, version)) {
    case Outcome::kFound:
      id.abFwVersion = version;
      if (HasLayoutVariants(model)) {
        id.nDataLayout = LayoutForSignatureVersion(model, version);
      }
      break;
    case Outcome::kUntrusted:
      id.abFwVersion = kMissingVersion;
      break;
    case Outcome::kNotFound:
      break;
  }
}

// Models 1 to 4: exactly one table row decides; none falls back to the
// signature; several leave the identify answer's version as it is.
void FirmwareWithTable(DeviceIdentity& id, const DumpIntegrity& trust, std::istream& file,
                       const std::string& path, int model) {
  TableSearch search;
  switch (FirmwareFromTable(trust, file, path, model, search)) {
    case Outcome::kUntrusted:
      id.abFwVersion = kMissingVersion;
      return;
    case Outcome::kFound:
      if (search.Unique()) {
        id.abFwVersion = search.version;
        // Any unique table match means layout 0, whichever row it was; only the signature path
        // derives the layout from the version.
        if (HasLayoutVariants(model)) id.nDataLayout = 0;
      }
      return;
    case Outcome::kNotFound:
      ApplySignature(id, trust, file, path, model);
      return;
  }
}

// The voice table; kUntrusted when any row reaches into bytes not read.
Outcome VoiceFromTable(const DumpIntegrity& trust, std::istream& file, const std::string& path,
                       VersionBytes& version) {
  // The longest voice row sums 2962812 bytes, so a single untrusted block within them rules out
  // the table.
  if (!trust.IsRangeTrusted(path, kKnownVoiceStart, LongestRow(KnownVoiceTable()))) {
    return Outcome::kUntrusted;
  }
  const TableSearch search = SearchKnownVoice(file);
  // Unlike the firmware search, several matching rows count as not found here, which sends models
  // 3 and 4 on to the bytes at offset 0.
  if (!search.Unique()) return Outcome::kNotFound;
  version = search.version;
  return Outcome::kFound;
}

VersionBytes FixedVersion(const DumpIntegrity& trust, std::istream& file, const std::string& path,
                          std::uint64_t offset) {
  VersionBytes version{};
  return ReadFixedPlace(trust, file, path, offset, version) ? version : kMissingVersion;
}

// Models 3 and 4 keep the database where their firmware says. A firmware
// that could not be read leaves both the version and the layout unknown, and
// a header read at a guessed place would show another component's bytes.
bool DatabasePlaceKnown(const DeviceIdentity& id) {
  const int model = id.nModel;
  if (!HasLayoutVariants(model)) return true;
  // One of the two is enough: a layout still at 0xFF passes while a firmware version is present,
  // such as the identify answer's version kept when several table rows matched.
  return id.nDataLayout != 0xFF || !IsMissing(id.abFwVersion);
}

void ReadDatabaseHeader(DeviceIdentity& id, const DumpIntegrity& trust, std::istream& file,
                        const std::string& path) {
  std::array<std::uint8_t, kDbHeaderLength> header{};
  // The order of the conditions matters: GetDbAddress is asked only once the place is known. The
  // sum is formed in 64 bits, so a 32-bit address cannot wrap.
  if (!DatabasePlaceKnown(id) ||
      !ReadFixedPlace(trust, file, path, std::uint64_t{GetDbAddress(id)} + kDbHeaderOffset,
                      header)) {
    id.acDbVersion = kMissingDb;
    return;
  }
  for (int i = 0; i < 8; ++i) {
    id.acDbVersion[i] = static_cast<char>(header[kDbVersionPlaces[i]]);
  }
}

}  // namespace

void IdentifyFirmwareVersion(DeviceIdentity& id, const DumpIntegrity& trust,
                             const std::string& fw_dump_path) {
  const int model = id.nModel;
  if (ModelFor(model).fw_area_size == 0) return;
  std::ifstream file(fw_dump_path, std::ios::binary);
  // A stopped dump leaves an older file at this name, which still opens. Its range is recorded as
  // untrusted, so the checks further on give a missing version instead of the old one.
  if (!file) return;
  if (UsesKnownFirmwareTable(model)) {
    FirmwareWithTable(id, trust, file, fw_dump_path, model);
  } else {
    ApplySignature(id, trust, file, fw_dump_path, model);
  }
}

void IdentifyDataVersions(DeviceIdentity& id, const DumpIntegrity& trust,
                          const std::string& data_dump_path) {
  const int model = id.nModel;
  if (ModelFor(model).data_area_size == 0) return;
  std::ifstream file(data_dump_path, std::ios::binary);
  if (!file) return;
  VersionBytes version{};
  switch (model) {
    // Model 2 takes its voice version from the table alone and returns before the database header
    // and the signature version are read.
    case 2:
      id.abVoiceVersion = VoiceFromTable(trust, file, data_dump_path, version) == Outcome::kFound
                              ? version
                              : kMissingVersion;
      return;
    case 3:
    case 4:
      switch (VoiceFromTable(trust, file, data_dump_path, version)) {
        case Outcome::kFound:
          id.abVoiceVersion = version;
          break;
        case Outcome::kUntrusted:
          id.abVoiceVersion = kMissingVersion;
          break;
        // Trusted bytes that match no single row: the first four bytes of the dump are taken as
        // the version instead.
        case Outcome::kNotFound:
          id.abVoiceVersion = FixedVersion(trust, file, data_dump_path, 0);
          break;
      }
      break;
    default:
      id.abVoiceVersion = FixedVersion(trust, file, data_dump_path, 0);
      break;
  }
  // Depends on abFwVersion and nDataLayout as the firmware pass left them.
  ReadDatabaseHeader(id, trust, file, data_dump_path);
  if (ShowsSignatureVersion(model)) id.abSigVersion = FixedVersion(trust, file, data_dump_path, kSigVersionAddress);
}

}  // namespace velmora
