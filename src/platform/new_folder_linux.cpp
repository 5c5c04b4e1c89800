#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/new_folder.h"
#include "platform/path_join.h"

namespace velmora {
namespace {

// What stands at the name when mkdir found it taken, link or not; the
// system's reason (made_errno) when it is a folder or cannot be looked at.
std::string WhatIsInTheWay(const std::string& name, int made_errno) {
  struct stat st {};
  if (made_errno == EEXIST && ::lstat(name.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return kLinkInTheWay;
    if (!S_ISDIR(st.st_mode)) return "a file stands at its name";
  }
  return std::strerror(made_errno);
}

}  // namespace

Result<void> CreateOwnFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return {};
  const int made_errno = errno;
  return Fail(WhatIsInTheWay(WithoutTrailingSeparators(path), made_errno));
}

Result<void> EnsureOwnFolder(const std::string& path) {
  // Without the trailing separator, so that lstat looks at a link itself.
  const std::string name = WithoutTrailingSeparators(path);
  if (::mkdir(name.c_str(), 0700) == 0) return {};
  const int made_errno = errno;
  struct stat st {};
  if (made_errno != EEXIST || ::lstat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Fail(WhatIsInTheWay(name, made_errno));
  }
  if (st.st_uid != ::geteuid()) return Fail("it belongs to another user");
  return {};
}

std::string CreateUniqueFolder(const std::string& prefix) {
  std::string pattern = prefix + "XXXXXX";
  // mkdtemp makes the folder 0700 and never reuses an existing name.
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
}

}  // namespace velmora
