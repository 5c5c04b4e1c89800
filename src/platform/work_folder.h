// The work folder: where dumps, read-back files, downloads, the staging
// folder and the settings files live. Never the current directory.
#pragma once

#include <string>

namespace velmora {

// The folder of the running program file, ending in a separator.
std::string ExecutableFolder();

// The work folder, ending in a separator: the override when one is set,
// otherwise the executable's folder when it is writable (portable use),
// otherwise $XDG_STATE_HOME/velmora-updater (created 0700).
std::string GetModuleFolder();

// --work-dir: every later GetModuleFolder answers this folder (created when missing).
// Returns false when it cannot be created or written.
bool SetWorkFolderOverride(const std::string& folder);
void ClearWorkFolderOverride();

}  // namespace velmora
