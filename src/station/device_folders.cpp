#include "station/device_folders.h"

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>

#include "platform/file_search.h"
#include "platform/new_folder.h"
#include "platform/path_join.h"

namespace velmora {

std::optional<std::string> DeviceWorkFolder(const std::string& work_folder, int drive,
                                            bool several) {
  if (!several) return work_folder;
  const std::string folder = work_folder + "drive-" + std::to_string(drive);
#ifdef _WIN32
  // A folder in the user's own work folder carries the user's access list.
  if (!CreateOwnFolder(folder) && EntryAt(folder) != EntryKind::kFolder) return std::nullopt;
  if (EntryAt(folder) != EntryKind::kFolder) return std::nullopt;  // never through a link
#else
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  // Only a real folder of this user's: never through a link, never another's.
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != ::geteuid()) {
    return std::nullopt;
  }
#endif
  return folder + kPathSeparator;
}

}  // namespace velmora
