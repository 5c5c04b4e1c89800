/*
 * Looks up paths through std::filesystem with error codes, so a failed lookup comes back as an
 * empty optional. ListFolder and EntryAt strip trailing separators and look at the name itself,
 * while FindFile follows links. All three turn a file status into an EntryKind through KindOf.
 */
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/file_search.h"
#include "platform/path_join.h"

namespace velmora {
namespace fs = std::filesystem;

namespace {

// kLink can only come from a status taken with symlink_status; one from fs::status describes the
// target.
EntryKind KindOf(const fs::file_status& status) {
  if (fs::is_symlink(status)) return EntryKind::kLink;
  if (fs::is_directory(status)) return EntryKind::kFolder;
  if (fs::is_regular_file(status)) return EntryKind::kFile;
  return EntryKind::kOther;
}

}  // namespace

std::optional<std::vector<FolderEntry>> ListFolder(const std::string& folder) {
  std::error_code ec;
  // "link/" would name the link's target: the folder itself is looked at.
  if (!fs::is_directory(fs::symlink_status(WithoutTrailingSeparators(folder), ec))) {
    return std::nullopt;
  }
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<FolderEntry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    FolderEntry entry;
    entry.name = it->path().filename().string();
    entry.path = JoinPath(folder, entry.name);
    entry.kind = KindOf(it->symlink_status(ec));
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

std::optional<FolderEntry> FindFile(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::error_code ec;
  // A link whose target is missing counts as nothing here.
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return std::nullopt;
  // lexically_normal works on the text alone: with /srv as the current folder, "a/../b" becomes
  // /srv/b, whether or not a is a link.
  const fs::path absolute = fs::absolute(fs::path(path), ec).lexically_normal();
  if (ec) return std::nullopt;
  FolderEntry entry;
  entry.name = absolute.filename().string();
  entry.path = absolute.string();
  entry.kind = KindOf(status);
  return entry;
}

std::optional<EntryKind> EntryAt(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(WithoutTrailingSeparators(path), ec);
  if (ec || !fs::exists(status)) return std::nullopt;
  return KindOf(status);
}

}  // namespace velmora
