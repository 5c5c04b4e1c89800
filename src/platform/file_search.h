// The host's file search: what a folder holds, and what a path names.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmora {

enum class EntryKind { kFile, kFolder, kLink, kOther };

struct FolderEntry {
  std::string name;  // without folder
  std::string path;  // folder + "/" + name
  EntryKind kind = EntryKind::kOther;
};

// The entries of a folder, without "." and "..", sorted by name so that every
// run lists them in the same order. Links are reported as links, never
// followed. Nothing when the folder cannot be listed (missing, not a folder,
// a link to one: a separator at the end of `folder` changes nothing).
std::optional<std::vector<FolderEntry>> ListFolder(const std::string& folder);

// What a plain path names (a link is followed to its target), with the path
// made absolute. Nothing when there is nothing at the path.
[[nodiscard]] std::optional<FolderEntry> FindFile(const std::string& path);

// What stands at the path itself, a link reported as a link and not
// followed, also when the path ends in a separator (which to the system
// names the link's target). Nothing when nothing is there.
std::optional<EntryKind> EntryAt(const std::string& path);

}  // namespace velmora
