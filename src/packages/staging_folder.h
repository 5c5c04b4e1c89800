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

// Unpacks the local archive into a staging folder made for it and deletes the
// archive. The folder is "update" in the work folder, made afresh; a left-over
// of an earlier download (it carries the program's mark) is removed first,
// while an "update" folder of the user's is never touched: the package then
// goes to a new "update-XXXXXX" beside it. An "update" that is a symbolic link
// is refused. Entries land inside the folder whatever their stored names;
// links, encrypted entries and entries that fail are skipped. False when the
// archive cannot be opened or exceeds the caps, or no folder can be made;
// then neither the archive nor a partial folder is left behind.
bool UnpackArchive();

// Removes a staging folder this program made (it carries the mark), with all
// it holds; a folder without the mark is left alone. Empty: nothing.
void RemoveStagingFolder(const std::string& folder);

// Sets g_strStagedPackageName to the last regular file of the staging
// folder's top level (in name order) whose extension is ".bin" in any letter
// case, "Thumbs.db" aside; keeps it when there is none. Always true.
bool PickStagedPackage();

}  // namespace velmora
