// The staging folder: where a downloaded package archive is unpacked and its
// package file picked for the update.
#pragma once

#include <optional>
#include <string>

namespace velmora {

// The work folder + prefix + version digits + ".zip": where the archive of
// the current server version is downloaded to and unpacked from.
std::string LocalArchivePath(const std::string& work_folder, std::string_view prefix,
                             const std::string& digits);
// The work folder + "update".
std::string StagingFolderPath(const std::string& work_folder);

// Unpacks the archive into a staging folder made for it in the work folder
// and deletes the archive; returns the folder. The folder is "update", made
// afresh; a left-over of an earlier download (it carries the program's mark)
// is removed first, while an "update" folder of the user's is never touched:
// the package then goes to a new "update-XXXXXX" beside it. An "update" that
// is a symbolic link is refused. Entries land inside the folder whatever
// their stored names; links, encrypted entries and entries that fail are
// skipped. Nothing when the archive cannot be opened or exceeds the caps, or
// no folder can be made; then neither the archive nor a partial folder is
// left behind.
// staging_base, when given, is the folder to use instead of the work folder's
// "update" (a run that stages several models keeps one folder per model).
[[nodiscard]] std::optional<std::string> UnpackArchive(const std::string& archive,
                                                       const std::string& work_folder,
                                                       const std::string& staging_base = {});

// A folder of the program's own at base (a marked left-over there is removed
// first; a folder of the user's there is kept and base + "-XXXXXX" made
// instead); empty when none can be had, or base is a symbolic link.
std::string MakeStagingFolderAt(const std::string& base);

// The last regular file of the folder's top level (in name order) whose
// extension is ".bin" in any letter case, "Thumbs.db" aside; nothing when
// there is none.
[[nodiscard]] std::optional<std::string> PickStagedPackage(const std::string& staging_folder);

// Removes a staging folder this program made (it carries the mark), with all
// it holds; a folder without the mark is left alone. Empty: nothing.
void RemoveStagingFolder(const std::string& folder);

}  // namespace velmora
