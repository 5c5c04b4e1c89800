// Removing a folder with everything in it (the staging folder after an update).
#pragma once

#include <string>

namespace velmora {

// Deletes every entry of the folder, sub-folders depth first, visiting every
// entry whatever became of the others, then removes the folder itself. Links
// are removed as links, never followed. Returns true if the folder itself was
// removed; false when it does not exist or something in it stayed.
[[nodiscard]] bool DeleteFolderTree(const std::string& folder);

}  // namespace velmora
