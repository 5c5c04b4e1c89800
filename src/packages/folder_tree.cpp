#include "packages/folder_tree.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/file_search.h"

namespace velmora {

bool DeleteFolderTree(const std::string& folder) {
  const auto entries = ListFolder(folder);
  if (!entries) return false;
  for (const FolderEntry& entry : *entries) {
    if (entry.kind == EntryKind::kFolder) {
      DeleteFolderTree(entry.path);
    } else {
      std::remove(entry.path.c_str());
    }
  }
  std::error_code ec;
  return std::filesystem::remove(folder, ec) && !ec;
}

}  // namespace velmora
