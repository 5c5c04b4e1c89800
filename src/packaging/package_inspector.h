// Reads a package back: which model its name belongs to, its header, where
// each component lies, the versions its content carries, and everything that
// does not fit together. velmora-pkg inspect prints this; tests use it to
// check what the builder wrote.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "packaging/component_versions.h"

namespace velmora::packaging {

struct NameInfo {
  int model = 0;                   // the lowest code whose prefix and pattern fit; 0 when none does
  std::string fw, voice, db, sig;  // the name's fields, empty when the pattern has none
};
NameInfo ParsePackageName(const std::string& file_name);

struct ComponentInfo {
  std::string label;  // "firmware (model 9)", "voice", "database", "signature block"
  int model = 0;      // firmware: the code of the slot
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  std::string version;  // found in the content; empty when none was found
  std::string how;      // where the version came from
};

struct PackageReport {
  std::string file_name;
  std::uint64_t size = 0;
  NameInfo name;
  int model = 0;  // the layout read (the name's model, or the one asked for)
  std::uint32_t fw_length = 0, voice_length = 0, db_length = 0, sig_length = 0;
  std::uint32_t db_address = 0;  // where the database is written, by the firmware field
  std::vector<ComponentInfo> components;
  std::vector<std::string> problems;
};

// `model` 0: take the model from the name.
PackageReport InspectPackage(const std::string& file_name, std::span<const std::uint8_t> bytes,
                             int model = 0);
std::string FormatReport(const PackageReport& report);

// A version found in component bytes, and where it was read from.
struct FoundVersion {
  VersionDigits digits{};
  std::string how;  // "known-firmware table", "bytes 0..3", ...
};

// Versions found in component bytes as they lie in a package; nothing when absent.
std::optional<FoundVersion> FirmwareVersionIn(int model, std::span<const std::uint8_t> image);
std::optional<FoundVersion> VoiceVersionIn(int model, std::span<const std::uint8_t> voice);
std::optional<DbVersionChars> DbVersionIn(std::span<const std::uint8_t> db);
std::optional<VersionDigits> SigVersionIn(std::span<const std::uint8_t> sig);

}  // namespace velmora::packaging
