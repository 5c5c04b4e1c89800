#include "packages/folder_tree.h"

#include "platform/exact_path.h"
#include "platform/file_search.h"
#include "platform/new_file.h"

namespace velmora {

bool DeleteFolderTree(const std::string& folder) {
  // Listed and removed by their exact names: an entry whose name ends in a
  // blank or a dot would otherwise stay, and its folders with it.
  const std::string exact = ExactPath(folder);
  const auto entries = ListFolder(exact);
  if (!entries) return false;
  for (const FolderEntry& entry : *entries) {
    // What stays makes the folder's own removal below fail, which is the answer.
    if (entry.kind == EntryKind::kFolder) {
      (void)DeleteFolderTree(entry.path);
    } else {
      (void)RemoveFileOrLink(entry.path);
    }
  }
  return RemoveEmptyFolder(exact);
}

}  // namespace velmora
