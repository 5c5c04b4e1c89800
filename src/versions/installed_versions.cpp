#include "versions/installed_versions.h"

#include <algorithm>
#include <fstream>
#include <span>

#include "device/model_catalogue.h"
#include "device/shared_state.h"
#include "versions/database_address.h"
#include "versions/dump_integrity.h"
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
constexpr int kDbVersionPlaces[8] = {1, 3, 5, 6, 7, 8, 9, 10};

enum class Outcome { kFound, kNotFound, kUntrusted };

bool UsesKnownFirmwareTable(int model) { return !KnownFirmwareTable(model).empty(); }
bool HasLayoutVariants(int model) { return model == 3 || model == 4; }

// The bytes at a fixed place, when the dump holds them and they can be trusted.
bool ReadFixedPlace(std::istream& file, const std::string& path, std::uint64_t offset,
                    std::span<std::uint8_t> out) {
  if (!IsRangeTrusted(path, offset, out.size())) return false;
  file.clear();
  file.seekg(static_cast<std::streamoff>(offset));
  if (!file) return false;
  file.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return file.gcount() == static_cast<std::streamsize>(out.size());
}

Outcome FirmwareFromTable(std::istream& file, const std::string& path, int model,
                          TableSearch& search) {
  const auto rows = KnownFirmwareTable(model);
  if (!IsRangeTrusted(path, kKnownFirmwareStart, LongestRow(rows))) return Outcome::kUntrusted;
  search = SearchKnownFirmware(file, model);
  return search.matches > 0 ? Outcome::kFound : Outcome::kNotFound;
}

Outcome FirmwareFromSignature(std::istream& file, const std::string& path, int model,
                              VersionBytes& version) {
  if (!IsRangeTrusted(path, FirmwareSignatureOffset(model), kSignatureLength)) {
    return Outcome::kUntrusted;
  }
  return ReadFirmwareSignature(file, model, version) ? Outcome::kFound : Outcome::kNotFound;
}

void ApplySignature(std::istream& file, const std::string& path, int model) {
  VersionBytes version{};
  switch (FirmwareFromSignature(file, path, model, version)) {
    case Outcome::kFound:
      g_Device.abFwVersion = version;
      if (HasLayoutVariants(model)) {
        g_Device.nDataLayout = LayoutForSignatureVersion(model, version);
      }
      break;
    case Outcome::kUntrusted:
      g_Device.abFwVersion = kMissingVersion;
      break;
    case Outcome::kNotFound:
      break;
  }
}

// Models 1 to 4: exactly one table row decides; none falls back to the
// signature; several leave the identify answer's version as it is.
void FirmwareWithTable(std::istream& file, const std::string& path, int model) {
  TableSearch search;
  switch (FirmwareFromTable(file, path, model, search)) {
    case Outcome::kUntrusted:
      g_Device.abFwVersion = kMissingVersion;
      return;
    case Outcome::kFound:
      if (search.Unique()) {
        g_Device.abFwVersion = search.version;
        if (HasLayoutVariants(model)) g_Device.nDataLayout = 0;
      }
      return;
    case Outcome::kNotFound:
      ApplySignature(file, path, model);
      return;
  }
}

// The voice table; kUntrusted when any row reaches into bytes not read.
Outcome VoiceFromTable(std::istream& file, const std::string& path, VersionBytes& version) {
  if (!IsRangeTrusted(path, kKnownVoiceStart, LongestRow(KnownVoiceTable()))) {
    return Outcome::kUntrusted;
  }
  const TableSearch search = SearchKnownVoice(file);
  if (!search.Unique()) return Outcome::kNotFound;
  version = search.version;
  return Outcome::kFound;
}

VersionBytes FixedVersion(std::istream& file, const std::string& path, std::uint64_t offset) {
  VersionBytes version{};
  return ReadFixedPlace(file, path, offset, version) ? version : kMissingVersion;
}

// Models 3 and 4 keep the database where their firmware says. A firmware
// that could not be read leaves both the version and the layout unknown, and
// a header read at a guessed place would show another component's bytes.
bool DatabasePlaceKnown() {
  const int model = g_Device.nModel;
  if (!HasLayoutVariants(model)) return true;
  return g_Device.nDataLayout != 0xFF || !IsMissing(g_Device.abFwVersion);
}

void ReadDatabaseHeader(std::istream& file, const std::string& path) {
  std::array<std::uint8_t, kDbHeaderLength> header{};
  if (!DatabasePlaceKnown() ||
      !ReadFixedPlace(file, path, std::uint64_t{GetDbAddress()} + kDbHeaderOffset, header)) {
    g_Device.acDbVersion = kMissingDb;
    return;
  }
  for (int i = 0; i < 8; ++i) {
    g_Device.acDbVersion[i] = static_cast<char>(header[kDbVersionPlaces[i]]);
  }
}

}  // namespace

void IdentifyFirmwareVersion(const std::string& fw_dump_path) {
  const int model = g_Device.nModel;
  if (ModelFor(model).fw_area_size == 0) return;
  std::ifstream file(fw_dump_path, std::ios::binary);
  if (!file) return;
  if (UsesKnownFirmwareTable(model)) {
    FirmwareWithTable(file, fw_dump_path, model);
  } else {
    ApplySignature(file, fw_dump_path, model);
  }
}

void IdentifyDataVersions(const std::string& data_dump_path) {
  const int model = g_Device.nModel;
  if (ModelFor(model).data_area_size == 0) return;
  std::ifstream file(data_dump_path, std::ios::binary);
  if (!file) return;
  VersionBytes version{};
  switch (model) {
    case 2:
      g_Device.abVoiceVersion = VoiceFromTable(file, data_dump_path, version) == Outcome::kFound
                                    ? version
                                    : kMissingVersion;
      return;
    case 3:
    case 4:
      switch (VoiceFromTable(file, data_dump_path, version)) {
        case Outcome::kFound:
          g_Device.abVoiceVersion = version;
          break;
        case Outcome::kUntrusted:
          g_Device.abVoiceVersion = kMissingVersion;
          break;
        case Outcome::kNotFound:
          g_Device.abVoiceVersion = FixedVersion(file, data_dump_path, 0);
          break;
      }
      break;
    default:
      g_Device.abVoiceVersion = FixedVersion(file, data_dump_path, 0);
      break;
  }
  ReadDatabaseHeader(file, data_dump_path);
  if (model == 8) g_Device.abSigVersion = FixedVersion(file, data_dump_path, kSigVersionAddress);
}

}  // namespace velmora
