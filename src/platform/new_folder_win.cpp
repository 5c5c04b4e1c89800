// The folder inherits the access list of the work folder it is made in,
// which belongs to the user.
#include <windows.h>

#include <random>

#include "platform/file_kind_win.h"
#include "platform/new_folder.h"
#include "platform/path_join.h"
#include "platform/wide_text_win.h"

namespace velmora {
namespace {

// What stands at the name when the folder could not be made there: a link
// (symbolic link or junction) or a file is named as such, anything else
// gets the system's reason.
std::string WhatIsInTheWay(const std::string& path, DWORD made_error) {
  if (made_error == ERROR_ALREADY_EXISTS) {
    const NameKind kind = KindOfName(Widen(WithoutTrailingSeparators(path)));
    if (kind == NameKind::kLink) return kLinkInTheWay;
    if (kind == NameKind::kFile || kind == NameKind::kOther) return "a file stands at its name";
  }
  return SystemMessage(made_error);
}

}  // namespace

Result<void> CreateOwnFolder(const std::string& path) {
  if (CreateDirectoryW(Widen(path).c_str(), nullptr)) return {};
  const DWORD made_error = GetLastError();
  return Fail(WhatIsInTheWay(path, made_error));
}

Result<void> EnsureOwnFolder(const std::string& path) {
  const std::string name = WithoutTrailingSeparators(path);
  if (CreateDirectoryW(Widen(name).c_str(), nullptr)) return {};
  const DWORD made_error = GetLastError();
  // Windows has no owner check of the Linux kind: a folder in the user's
  // work folder carries the user's access list.
  if (made_error == ERROR_ALREADY_EXISTS && KindOfName(Widen(name)) == NameKind::kFolder) {
    return {};
  }
  return Fail(WhatIsInTheWay(name, made_error));
}

std::string CreateUniqueFolder(const std::string& prefix) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    if (CreateDirectoryW(Widen(name).c_str(), nullptr)) return name;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

}  // namespace velmora
