#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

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

// The first symbolic link met on the way to `path`, links within links
// included, that belongs neither to the running user nor to root: its owner
// could point it elsewhere at any moment, and the files written below it
// with it. Empty when there is none; the walk stops where the path does not
// (yet) exist. *last: the link is the path's own last part.
std::string LinkOfAnotherUser(const std::string& path, bool* last) {
  std::string start = path;
  if (start.empty() || start.front() != '/') {
    std::error_code ec;
    start = std::filesystem::current_path(ec).string() + "/" + start;
  }
  std::vector<std::string> pending;  // the parts still to walk, the next one last
  auto push = [&pending](const std::string& text) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= text.size()) {
      const std::size_t slash = std::min(text.find('/', at), text.size());
      const std::string part = text.substr(at, slash - at);
      if (!part.empty() && part != ".") parts.push_back(part);
      at = slash + 1;
    }
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
  };
  push(start);
  std::string walked;  // the real path so far; empty for the root
  int links = 0;
  while (!pending.empty()) {
    const std::string part = pending.back();
    pending.pop_back();
    if (part == "..") {
      if (!walked.empty()) walked.erase(walked.rfind('/'));
      continue;
    }
    const std::string next = walked + "/" + part;
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) return {};
    if (!S_ISLNK(st.st_mode)) {
      walked = next;
      continue;
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
      *last = pending.empty() && links == 0;  // the name given, not one a link led to
      return next;
    }
    // A loop: the stat of the folder that follows says so.
    if (++links > 40) return {};
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(next, ec).string();
    if (ec) return {};
    if (!target.empty() && target.front() == '/') walked.clear();
    push(target);
  }
  return {};
}

// Creates the folder (and missing parents) for this user alone and answers
// where it really is, ending in a separator; empty when it is not private.
// The links on the way are checked first and then left behind: the folder's
// real path is what the program works in, so no link there is followed again
// (and the program's own folders in it can be told from links by lstat).
std::string MakePrivateFolder(std::string folder, std::string* why) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) {
    const std::filesystem::path path(folder);
    std::filesystem::create_directories(path.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      if (why) *why = "cannot create " + folder + ": " + std::strerror(errno);
      return {};
    }
  }
  if (auto is_private = IsPrivateFolder(folder); !is_private) {
    if (why) *why = std::move(is_private.error());
    return {};
  }
  char* real = ::realpath(folder.c_str(), nullptr);
  if (!real) {
    if (why) *why = std::strerror(errno);
    return {};
  }
  const std::string resolved = real;
  std::free(real);
  return WithSeparator(resolved);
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
  const std::string made = MakePrivateFolder(folder, &why);
  if (made.empty() && error) *error = "cannot use the work folder " + folder + ": " + why;
  return made;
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

Result<void> IsPrivateFolder(const std::string& folder) {
  bool last = false;
  if (const std::string link = LinkOfAnotherUser(folder, &last); !link.empty()) {
    return Fail(last ? "it is a symbolic link that belongs to another user"
                     : "the symbolic link " + link + " on its way belongs to another user");
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return Fail(std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return Fail("not a folder");
  if (st.st_uid != ::geteuid()) return Fail("it belongs to another user");
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return Fail("other users may write into it");
  return {};
}

Result<std::string> ResolveWorkFolder(const std::string& override_folder) {
  std::string why;
  if (override_folder.empty()) {
    const std::string folder = DecideDefault(&why);
    if (folder.empty()) {
      return Fail(why.empty() ? "no work folder could be found; give one with --work-dir DIR"
                              : why);
    }
    return folder;
  }
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(override_folder, ec).lexically_normal();
  const std::string made = ec ? std::string() : MakePrivateFolder(absolute.string(), &why);
  // A folder that is read-only to us still serves what only reads (backups,
  // check, scan); whatever must write there says so itself, with its reason.
  if (made.empty() || ::access(made.c_str(), R_OK | X_OK) != 0) {
    if (!made.empty() && why.empty()) why = std::strerror(errno);
    return Fail("cannot use the work folder " + override_folder + (why.empty() ? "" : ": " + why));
  }
  return made;
}

}  // namespace velmora
