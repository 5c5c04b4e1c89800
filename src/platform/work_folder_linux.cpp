#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/work_folder.h"

namespace velmora {
namespace {

// Folders of the system: a program installed there never writes beside itself.
constexpr const char* kSystemFolders[] = {"/usr",   "/opt",   "/bin",    "/sbin", "/lib",
                                          "/lib32", "/lib64", "/libx32", "/etc",  "/var",
                                          "/boot",  "/snap",  "/nix",    "/srv"};

std::string WithSeparator(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

bool UnderSystemFolder(const std::string& folder) {
  for (const char* system : kSystemFolders) {
    const std::size_t n = std::strlen(system);
    if (folder.compare(0, n, system) == 0 && (folder.size() == n || folder[n] == '/')) return true;
  }
  return false;
}

// Creates the folder (and missing parents) for this user alone.
bool MakePrivateFolder(std::string folder, std::string* why) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) {
    const std::filesystem::path path(folder);
    std::filesystem::create_directories(path.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      if (why) *why = "cannot create " + folder + ": " + std::strerror(errno);
      return false;
    }
  }
  return IsPrivateFolder(folder, why);
}

std::string DecideDefault(std::string* error) {
  const std::string exe_folder = ExecutableFolder();
  if (IsPortableFolder(exe_folder)) return exe_folder;
  std::string base;
  // The XDG rule: a relative value is to be ignored.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
    base = state;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    base = std::string(home) + "/.local/state";
  } else {
    if (error) {
      *error =
          "no work folder: neither HOME nor XDG_STATE_HOME is set; give one with --work-dir DIR";
    }
    return {};
  }
  const std::string folder = base + "/velmora-updater";
  std::string why;
  if (!MakePrivateFolder(folder, &why)) {
    if (error) *error = "cannot use the work folder " + folder + ": " + why;
    return {};
  }
  return WithSeparator(folder);
}

}  // namespace

std::string ExecutableFolder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "./";
  return WithSeparator(exe.parent_path().string());
}

bool IsPortableFolder(const std::string& folder) {
  if (folder.empty() || folder.front() != '/' || UnderSystemFolder(folder)) return false;
  return IsPrivateFolder(folder) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool IsPrivateFolder(const std::string& folder, std::string* why) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    if (why) *why = std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (why) *why = "not a folder";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    if (why) *why = "it belongs to another user";
    return false;
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    if (why) *why = "other users may write into it";
    return false;
  }
  return true;
}

std::optional<std::string> ResolveWorkFolder(const std::string& override_folder,
                                             std::string* error) {
  std::string why;
  if (override_folder.empty()) {
    const std::string folder = DecideDefault(&why);
    if (folder.empty()) {
      if (error)
        *error = why.empty() ? "no work folder could be found; give one with --work-dir DIR" : why;
      return std::nullopt;
    }
    return folder;
  }
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(override_folder, ec).lexically_normal();
  if (ec || !MakePrivateFolder(absolute.string(), &why) ||
      ::access(absolute.c_str(), W_OK | X_OK) != 0) {
    if (error) {
      *error = "cannot use the work folder " + override_folder + (why.empty() ? "" : ": " + why);
    }
    return std::nullopt;
  }
  return WithSeparator(absolute.string());
}

}  // namespace velmora
