#include "packages/local_package.h"

#include <optional>

#include "packages/package_versions.h"
#include "packages/wildcard_match.h"
#include "platform/file_search.h"

namespace velmora {
namespace {

// Only a regular file can be a package: a FIFO or a device node named like
// one would block the reading, or feed it something that is no package.
std::optional<FolderEntry> FoundFile(const std::string& path) {
  auto entry = FindFile(path);
  if (!entry || entry->kind != EntryKind::kFile) return std::nullopt;
  return entry;
}

}  // namespace

std::string GetFoundFileName(const std::string& path) {
  auto entry = FoundFile(path);
  return entry ? entry->name : std::string();
}

std::string GetFoundFilePath(const std::string& path) {
  auto entry = FoundFile(path);
  return entry ? entry->path : std::string();
}

PackageCheck CheckPackageFile(int model, const std::string& path) {
  PackageCheck check;
  check.name = GetFoundFileName(path);
  const std::string pattern = FullPackagePattern(model);
  // An empty pattern would match the empty name of a cancelled choice.
  check.accepted = !pattern.empty() && !check.name.empty() && WildcardMatch(pattern, check.name);
  if (check.accepted) check.path = GetFoundFilePath(path);
  return check;
}

}  // namespace velmora
