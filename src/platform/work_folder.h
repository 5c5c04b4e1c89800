// The work folder: where dumps, read-back files, downloads, the staging
// folder and the settings files live. Never the current directory, never a
// shared or predictable place that another user could prepare beforehand.
#pragma once

#include <string>

namespace velmora {

// The folder of the running program file, ending in a separator.
std::string ExecutableFolder();

// Whether the program's own folder may serve as work folder: a portable copy
// the running user owns and may write, and not a system folder (/usr, /opt,
// ...), whoever runs it.
bool IsPortableFolder(const std::string& folder);

// A folder the program may write into: it exists, is a folder, belongs to the
// running user and nobody else may write into it. *why says what is wrong.
bool IsPrivateFolder(const std::string& folder, std::string* why = nullptr);

// Decides the default work folder once: the program's folder when it is a
// portable copy, otherwise $XDG_STATE_HOME/velmora-updater or
// $HOME/.local/state/velmora-updater (created 0700). False, with the reason in
// *error, when neither variable is set or the folder is not private. The
// programs call it at start-up (after --work-dir) and stop when it fails.
bool ResolveWorkFolder(std::string* error);

// The work folder, ending in a separator: the override when one is set,
// otherwise the default above. When no folder may be used it answers a path
// under which nothing can be created, so that no file ever lands elsewhere.
std::string GetModuleFolder();

// --work-dir: every later GetModuleFolder answers this folder (created 0700
// when missing). False, with the reason in *error, when it is empty, cannot be
// created or is not private.
bool SetWorkFolderOverride(const std::string& folder, std::string* error = nullptr);
void ClearWorkFolderOverride();

}  // namespace velmora
