// Names in a folder, written with the separator of the host: paths the
// program shows (the command line's output, the window's status lines) look
// as the user's other programs write them.
#pragma once

#include <string>

namespace velmora {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

inline bool EndsWithSeparator(const std::string& folder) {
  if (folder.empty()) return false;
#ifdef _WIN32
  if (folder.back() == '/') return true;  // Windows takes both
#endif
  return folder.back() == kPathSeparator;
}

// The path without the separators it ends in, a root ("/", "C:\\") kept.
// The system takes "name/" as what a link at "name" points to; whatever asks
// what stands at the name itself asks without them.
inline std::string WithoutTrailingSeparators(std::string path) {
#ifdef _WIN32
  const std::size_t root = path.size() >= 2 && path[1] == ':' ? 3 : 1;
#else
  const std::size_t root = 1;
#endif
  while (path.size() > root && EndsWithSeparator(path)) path.pop_back();
  return path;
}

// folder, a separator unless folder already ends with one, and name.
inline std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || EndsWithSeparator(folder)) return folder + name;
  return folder + kPathSeparator + name;
}

}  // namespace velmora
