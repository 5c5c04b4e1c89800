// The folder inherits the access list of the work folder it is made in,
// which belongs to the user.
#include <windows.h>

#include <random>

#include "platform/new_folder.h"
#include "platform/wide_text_win.h"

namespace velmora {

bool CreateOwnFolder(const std::string& path, std::string* why) {
  if (CreateDirectoryW(Widen(path).c_str(), nullptr)) return true;
  if (why) *why = SystemMessage(GetLastError());
  return false;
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
