// Paths the system takes exactly as written. Windows reads a name that ends
// in blanks or dots without them and takes ".. " for "..": an entry of an
// archive named "a/.. /x" is made on disk as it is stored, but by its plain
// path it can be neither listed nor removed as itself. In the exact form the
// names are what they are on disk.
#pragma once

#include <string>

namespace velmora {

// On Windows the extended form of the absolute path ("\\?\C:\...",
// "\\?\UNC\server\share\..."), unchanged when it is in that form already;
// elsewhere the path itself. The names of folders listed from it (ListFolder)
// are exact too.
std::string ExactPath(const std::string& path);

// Removes an empty folder at the path, never a link or a file; false when
// it stays.
[[nodiscard]] bool RemoveEmptyFolder(const std::string& path);

}  // namespace velmora
