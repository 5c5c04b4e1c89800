// Folders the program makes for itself in the work folder (the staging
// folder, the backups, the per-drive folders): made new, for the running user
// alone, never taken over from what stood at the name. A symbolic link at
// such a name is never followed: a folder made or written through a link
// could be anywhere the link's maker chose.
#pragma once

#include <string>

#include "platform/result.h"

namespace velmora {

// Creates exactly this folder; the reason when anything is already at the
// name or it cannot be made: what stands in the way (a symbolic link is named
// as one), or the system's reason.
[[nodiscard]] Result<void> CreateOwnFolder(const std::string& path);

// The folder at `path` for the program's own files: made when missing, and
// taken when a folder of the running user's is there already (a separator at
// the end of `path` changes nothing). The reason when a symbolic link stands
// at the name (whatever it points to), a file does, the folder belongs to
// another user, or it cannot be made.
[[nodiscard]] Result<void> EnsureOwnFolder(const std::string& path);

// Creates a new folder named prefix + six random characters and answers its
// name; empty when none can be made.
[[nodiscard]] std::string CreateUniqueFolder(const std::string& prefix);

// The reason CreateOwnFolder and EnsureOwnFolder give for a symbolic link at
// the name.
inline constexpr const char* kLinkInTheWay =
    "a symbolic link stands at its name (no folder is made or written through a link)";

}  // namespace velmora
