#include "packages/package_versions.h"

#include "device/model_catalogue.h"

namespace velmora {
namespace {

// Offsets from the first firmware character (the one after "F").
constexpr std::size_t kVoiceOffset = 6;
constexpr std::size_t kDatabaseOffset = 12;
constexpr std::size_t kSignatureOffset = 20;

// The model has a field when its pattern carries the separator just before
// the field's first character (at pattern index offset).
bool PatternHasField(std::string_view pattern, std::size_t offset, std::string_view separator) {
  return pattern.size() > offset && pattern.substr(offset - 2, 2) == separator;
}

// The characters name[start .. start+count) or nothing when the name ends before.
bool Take(std::string_view name, std::size_t start, std::size_t count, std::string_view* out) {
  if (start + count > name.size()) return false;
  *out = name.substr(start, count);
  return true;
}

std::string FourDigitVersion(std::string_view name, std::size_t start) {
  std::string_view c;
  if (!Take(name, start, 4, &c)) return {};
  return std::string{'v', c[0], c[1], '.', c[2], c[3]};
}

}  // namespace

std::string FullPackagePattern(int model) {
  const std::string_view prefix = GetModelFilePrefix(model);
  if (prefix.empty()) return {};
  return std::string(prefix) + std::string(GetPackageNamePattern(model));
}

PackageVersions ReadPackageVersions(int model, std::string_view name) {
  PackageVersions versions;
  const std::string_view prefix = GetModelFilePrefix(model);
  const std::string_view pattern = GetPackageNamePattern(model);
  if (prefix.empty() || pattern.empty()) return versions;
  const std::size_t first = prefix.size() + 1;

  versions.firmware = FourDigitVersion(name, first);
  std::string_view chars;
  if (Take(name, first, 4, &chars)) {
    for (std::size_t i = 0; i < 4; ++i) versions.firmware_chars[i] = chars[i];
  }
  // Pattern offsets count from the "F", name offsets from the character after it.
  if (PatternHasField(pattern, 1 + kVoiceOffset, "_V")) {
    versions.voice = FourDigitVersion(name, first + kVoiceOffset);
  }
  if (PatternHasField(pattern, 1 + kDatabaseOffset, "_D") &&
      Take(name, first + kDatabaseOffset, 6, &chars)) {
    versions.database = std::string(chars);
  }
  if (PatternHasField(pattern, 1 + kSignatureOffset, "_S")) {
    versions.signature = FourDigitVersion(name, first + kSignatureOffset);
  }
  return versions;
}

}  // namespace velmora
