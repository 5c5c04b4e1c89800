#include "packages/local_package.h"

#include "app/main_window.h"
#include "device/shared_state.h"
#include "packages/package_state.h"
#include "packages/package_versions.h"
#include "packages/wildcard_match.h"
#include "platform/file_search.h"
#include "res/resource.h"
#include "res/texts.h"

namespace velmora {
namespace {

// Only a regular file can be a package: a FIFO or a device node named like
// one would block the reading, or feed it something that is no package.
std::optional<FolderEntry> FoundFile(const std::string& path) {
  auto entry = FindFile(path);
  if (!entry || entry->kind != EntryKind::kFile) return std::nullopt;
  return entry;
}

}  // namespace

std::string GetFoundFileName(const std::string& path) {
  auto entry = FoundFile(path);
  return entry ? entry->name : std::string();
}

std::string GetFoundFilePath(const std::string& path) {
  auto entry = FoundFile(path);
  return entry ? entry->path : std::string();
}

PackageCheck CheckPackageFile(const std::string& path) {
  PackageCheck check;
  check.name = GetFoundFileName(path);
  const std::string pattern = FullPackagePattern();
  // An empty pattern would match the empty name of a cancelled choice.
  check.accepted = !pattern.empty() && !check.name.empty() && WildcardMatch(pattern, check.name);
  if (check.accepted) check.path = GetFoundFilePath(path);
  return check;
}

void OnOpenPackage(MainWindow& window) {
  WindowPort& port = window.port;
  std::string path;
  const auto chosen = port.ChooseFile();
  // In menu mode (the button is enabled there after a failed menu job) a
  // chosen package means the full update again: the radios and the job say
  // so before the name is checked. Without a choice the menu job stays as it
  // was, startable.
  if (g_nJob != JOB_FIRMWARE) {
    if (!chosen) return;
    g_nJob = JOB_FIRMWARE;
    g_bMenuMode = 0;
    window.UpdateData(true);
    window.m_nDataChoice = 0;
    window.UpdateData(false);
  }
  if (chosen) {
    path = *chosen;
    window.UpdateData(true);
    window.m_strFilePath = path;
    window.UpdateData(false);
  }

  const PackageCheck check = CheckPackageFile(path);
  if (!check.accepted) {
    port.StatusSetText(0, txt::kPackageNotFound);
    port.Enable(IDC_UPLOAD, false);
    return;
  }
  ShowPackageVersions(port, check.name);
  port.StatusSetText(0, check.name);
  g_strPackagePath = check.path;
  // The user's own file: its folder is never the program's to remove.
  g_strPackageStagingFolder = std::string();
  port.Enable(IDC_UPLOAD, true);
  g_bPackageReady = 1;
}

void OnSourceLocal(MainWindow& window) {
  WindowPort& port = window.port;
  port.Enable(IDC_SERVER_DOWNLOAD, false);
  port.Enable(IDC_VOICE_LIST, false);
  port.Enable(IDC_RADIO_FULL_UPDATE, true);
  port.Enable(IDC_OPEN_PACKAGE, true);
  if (g_Device.nModel >= 3) {
    if (g_nJob == JOB_MENU) {
      port.Enable(IDC_OPEN_PACKAGE, false);
      port.Enable(IDC_UPLOAD, true);
    }
    port.Enable(IDC_MENU_SETTINGS, true);
  }
  port.Enable(IDC_CHECK_VERIFY, true);
}

}  // namespace velmora
