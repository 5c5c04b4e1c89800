#include "device/session_folder.h"

#include <charconv>
#include <filesystem>
#include <string_view>

#include "platform/file_search.h"
#include "platform/new_folder.h"
#include "platform/path_join.h"
#include "platform/process_info.h"
#include "platform/utf8_path.h"

namespace velmora {
namespace fs = std::filesystem;
namespace {

// "<machine>-<pid>-d<drive>-XXXXXX": the machine and the process that own it.
struct Owner {
  std::string machine;
  long pid = 0;
};

bool ParseOwner(std::string_view name, Owner* owner) {
  // From the end: six characters of mkdtemp, "-d<drive>", "-<pid>".
  if (name.size() < 7 || name[name.size() - 7] != '-') return false;
  name.remove_suffix(7);
  const auto d = name.rfind("-d");
  if (d == std::string_view::npos) return false;
  name = name.substr(0, d);
  const auto dash = name.rfind('-');
  if (dash == std::string_view::npos || dash == 0) return false;
  const std::string_view pid = name.substr(dash + 1);
  const auto r = std::from_chars(pid.data(), pid.data() + pid.size(), owner->pid);
  if (pid.empty() || r.ec != std::errc() || r.ptr != pid.data() + pid.size()) return false;
  owner->machine = std::string(name.substr(0, dash));
  return true;
}

void RemoveStaleIn(const std::string& sessions) {
  const auto entries = ListFolder(sessions);
  if (!entries) return;
  const std::string machine = ThisMachineName();
  for (const auto& entry : *entries) {
    Owner owner;
    // Only folders of our own naming, of this machine, whose program is gone:
    // a station on the same network folder keeps its own.
    if (entry.kind != EntryKind::kFolder || !ParseOwner(entry.name, &owner)) continue;
    if (owner.machine != machine || ProcessRunning(owner.pid)) continue;
    std::error_code ignored;
    fs::remove_all(Utf8Path(entry.path), ignored);
  }
}

// The dump and read-back names of a session: earlier versions wrote them,
// and their hidden half-written forms, straight into the work folder.
constexpr const char* kSessionFileNames[] = {"TempFwData.bin",   "TempImageData.bin",
                                             "VerifyFwData.bin", "VerifyImage.bin",
                                             "VerifyDb.bin",     "VerifySignature.bin"};

bool IsHalfWrittenDump(std::string_view name) {
  for (std::string_view dump : kSessionFileNames) {
    // NewFile's temporary form: "." + name + "." + six characters.
    if (name.size() == dump.size() + 8 && name[0] == '.' && name.substr(1, dump.size()) == dump &&
        name[dump.size() + 1] == '.') {
      return true;
    }
  }
  return false;
}

}  // namespace

SessionFolder::SessionFolder(const std::string& work_folder, int drive) {
  const std::string sessions = JoinPath(work_folder, kSessionsFolderName);
  const auto sessions_made = CreateOwnFolder(sessions);
  if (!sessions_made && EntryAt(sessions) != EntryKind::kFolder) {
    const std::string& why = sessions_made.error();
    problem_ = "cannot create the folder " + sessions + (why.empty() ? "" : ": " + why);
    return;
  }
  const std::string prefix = JoinPath(sessions, ThisMachineName() + "-" +
                                                    std::to_string(ThisProcessId()) + "-d" +
                                                    std::to_string(drive) + "-");
  const std::string made = CreateUniqueFolder(prefix);
  if (made.empty()) {
    problem_ = "cannot create a session folder in " + sessions;
    return;
  }
  path_ = made + kPathSeparator;
}

SessionFolder::~SessionFolder() { Remove(); }

void SessionFolder::MoveFilesTo(const std::string& folder,
                                const std::vector<std::string>& names) const {
  if (path_.empty() || removed_) return;
  for (const auto& name : names) {
    std::error_code ignored;
    const fs::path from = Utf8Path(path_ + name);
    if (EntryAt(path_ + name) != EntryKind::kFile) continue;
    fs::rename(from, Utf8Path(JoinPath(folder, name)), ignored);
  }
}

void SessionFolder::Remove() {
  if (path_.empty() || removed_) return;
  removed_ = true;
  // A dump still being written on another thread may add a file between the
  // removal of the last one and that of the folder: take that one too.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::error_code ignored;
    fs::remove_all(Utf8Path(path_), ignored);
    if (!EntryAt(path_)) return;
  }
}

void RemoveStaleSessionFolders(const std::string& work_folder) {
  RemoveStaleIn(JoinPath(work_folder, kSessionsFolderName));
  const auto entries = ListFolder(work_folder);
  if (!entries) return;
  for (const auto& entry : *entries) {
    if (entry.kind == EntryKind::kFolder && entry.name.rfind("drive-", 0) == 0) {
      RemoveStaleIn(JoinPath(entry.path, kSessionsFolderName));
    } else if (entry.kind == EntryKind::kFile && IsHalfWrittenDump(entry.name)) {
      std::error_code ignored;
      fs::remove(Utf8Path(entry.path), ignored);
    }
  }
}

}  // namespace velmora
