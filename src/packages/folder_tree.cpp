#include "packages/folder_tree.h"

#include <filesystem>
#include <system_error>

#include "platform/file_search.h"
#include "platform/new_file.h"

namespace velmora {

bool DeleteFolderTree(const std::string& folder) {
  const auto entries = ListFolder(folder);
  if (!entries) return false;
  for (const FolderEntry& entry : *entries) {
    if (entry.kind == EntryKind::kFolder) {
      DeleteFolderTree(entry.path);
    } else {
      RemoveFileOrLink(entry.path);
    }
  }
  std::error_code ec;
  return std::filesystem::remove(folder, ec) && !ec;
}

}  // namespace velmora
