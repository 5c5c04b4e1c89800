#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/work_folder.h"

namespace velmora {
namespace {

std::mutex g_mutex;
std::string g_override;

std::string WithSeparator(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

bool MakeFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return false;
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string UserStateFolder() {
  std::string base;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) {
    base = state;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.local/state";
  } else {
    base = "/tmp";
  }
  const std::string folder = base + "/velmora-updater";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  ::chmod(folder.c_str(), 0700);
  return WithSeparator(folder);
}

}  // namespace

std::string ExecutableFolder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "./";
  return WithSeparator(exe.parent_path().string());
}

std::string GetModuleFolder() {
  {
    std::lock_guard lock(g_mutex);
    if (!g_override.empty()) return g_override;
  }
  const std::string exe_folder = ExecutableFolder();
  if (::access(exe_folder.c_str(), W_OK | X_OK) == 0) return exe_folder;
  return UserStateFolder();
}

bool SetWorkFolderOverride(const std::string& folder) {
  if (folder.empty()) return false;
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(folder, ec);
  if (ec || !MakeFolder(absolute.string())) return false;
  std::lock_guard lock(g_mutex);
  g_override = WithSeparator(absolute.lexically_normal().string());
  return true;
}

void ClearWorkFolderOverride() {
  std::lock_guard lock(g_mutex);
  g_override.clear();
}

}  // namespace velmora
