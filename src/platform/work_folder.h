// The work folder: where dumps, read-back files, downloads, the staging
// folder and the settings files live. Never the current directory, never a
// shared or predictable place that another user could prepare beforehand.
// The programs decide it once at start-up and hand it to whatever needs it.
#pragma once

#include <string>

#include "platform/result.h"

namespace velmora {

// The folder of the running program file, ending in a separator.
std::string ExecutableFolder();

// Whether the program's own folder may serve as work folder: a portable copy
// the running user owns and may write, and not a system folder (/usr, /opt,
// ...), whoever runs it.
bool IsPortableFolder(const std::string& folder);

// A folder the program may write into: it exists, is a folder, belongs to the
// running user and nobody else may write into it, and every symbolic link on
// the way to it (the folder itself included) belongs to the user or to root.
// Otherwise what is wrong.
[[nodiscard]] Result<void> IsPrivateFolder(const std::string& folder);

// The work folder, ending in a separator, or the reason there is none. With
// an override (--work-dir) that folder (created 0700 when missing; refused
// when empty or not private). Otherwise the program's folder when it is a
// portable copy, else $XDG_STATE_HOME/velmora-updater or
// $HOME/.local/state/velmora-updater (created 0700); refused when neither
// variable is set or the folder is not private. On Linux the answer is the
// folder's real path, its links resolved once their owners were checked, so
// that none is followed there afterwards; on Windows a work folder that is
// itself a link is answered as the folder it leads to.
[[nodiscard]] Result<std::string> ResolveWorkFolder(const std::string& override_folder);

}  // namespace velmora
