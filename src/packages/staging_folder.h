// The staging folder: "update" in the work folder, where a downloaded package
// archive is unpacked and its package file picked for the update.
#pragma once

#include <string>

namespace velmora {

// The work folder + prefix + version digits + ".zip": where the archive of
// the current server version is downloaded to and unpacked from.
std::string LocalArchivePath();
// The work folder + "update".
std::string StagingFolderPath();

// Unpacks the local archive into a fresh staging folder (left-overs of an
// earlier download are removed first) and deletes the archive. Entries land
// inside the folder whatever their stored names; links, encrypted entries
// and entries that fail are skipped. False when the archive cannot be opened
// or exceeds the caps (it is then left in place).
bool UnpackArchive();

// Sets g_strStagedPackageName to the last regular file of the staging
// folder's top level (in name order) whose extension is ".bin" in any letter
// case, "Thumbs.db" aside; keeps it when there is none. Always true.
bool PickStagedPackage();

}  // namespace velmora
