// The versions a package carries in its name: fixed-width fields after the
// model's prefix, shown in the package column of the main window.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace velmora {

struct PackageVersions {
  std::string firmware;   // "v%c%c.%c%c", field 1038
  std::string voice;      // "v%c%c.%c%c", field 1039
  std::string database;   // "%c%c%c%c%c%c", field 1040
  std::string signature;  // "v%c%c.%c%c", field 1045
  std::array<char, 4> firmware_chars{};
};

// The full pattern a package name of the model must match for the firmware
// job: prefix followed by the name pattern; empty for a model without packages.
std::string FullPackagePattern(int model);

// Reads the fields of a name for the model. A field the model does not have,
// or one that the name is too short to hold, is empty.
PackageVersions ReadPackageVersions(int model, std::string_view name);

}  // namespace velmora
