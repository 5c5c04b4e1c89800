#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/new_folder.h"

namespace velmora {

bool CreateOwnFolder(const std::string& path, std::string* why) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  if (why) *why = std::strerror(errno);
  return false;
}

std::string CreateUniqueFolder(const std::string& prefix) {
  std::string pattern = prefix + "XXXXXX";
  // mkdtemp makes the folder 0700 and never reuses an existing name.
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
}

}  // namespace velmora
