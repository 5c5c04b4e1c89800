// Builds update packages for any model: the 16-byte header, every component
// at the model's package offset (model 1: the bare firmware image), one
// firmware slot per variant in the family packages, and the signature block
// at 0x800000 in the "_S" packages. Offsets and lengths come from the model
// catalogue; components not supplied are generated (content_generator.h) so
// that a device generated with the same versions and seed compares "Same".
//
// Typical use in a test:
//   auto package = packaging::BuildPackage(8, versions, /*seed=*/7);
//   testing::WriteFileBytes(dir / package.name, package.bytes);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "packages/package_header_layout.h"
#include "packaging/component_versions.h"
#include "packaging/content_generator.h"
#include "platform/result.h"

namespace velmora::packaging {

// No component may exceed what the update's comparison buffers hold.
inline constexpr std::uint32_t kMaxComponentLength = 0x800000;

struct PackageRequest {
  int model = 8;
  ComponentVersions versions;  // the name's versions and those of generated components
  std::uint64_t seed = 1;
  ContentOptions options;  // lengths of generated voice and database
  // Components supplied as bytes, placed as they are instead of generated.
  // Firmware: the image from device offset 0x3000 (family packages: this model's slot).
  std::optional<std::vector<std::uint8_t>> fw, voice, db, sig;
};

struct Package {
  std::string name;  // prefix and pattern filled with the versions
  std::vector<std::uint8_t> bytes;
};

// The file name the model's pattern gives these versions; empty for a model without a pattern.
std::string PackageName(int model, const ComponentVersions& versions);

// The reason for a model without packages or a component that does not fit
// its place.
[[nodiscard]] Result<Package> BuildPackage(const PackageRequest& request);
// Shorthand for generated packages; an empty package (no name) on failure.
Package BuildPackage(int model, const ComponentVersions& versions, std::uint64_t seed,
                     const ContentOptions& options = {});

// The codes whose firmware shares the model's package, by slot (one entry for
// single-image packages).
std::vector<int> PackageSlotModels(int model);

void PutLe32(std::vector<std::uint8_t>& bytes, std::uint32_t offset, std::uint32_t value);
std::uint32_t GetLe32(std::span<const std::uint8_t> bytes, std::uint32_t offset);

}  // namespace velmora::packaging
