#include <sys/stat.h>

#include <cstdlib>

#include "platform/new_folder.h"

namespace velmora {

bool CreateOwnFolder(const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; }

std::string CreateUniqueFolder(const std::string& prefix) {
  std::string pattern = prefix + "XXXXXX";
  // mkdtemp makes the folder 0700 and never reuses an existing name.
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
}

}  // namespace velmora
