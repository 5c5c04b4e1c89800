#include <chrono>
#include <iostream>
#include <set>
#include <thread>

#include "cli/cli.h"
#include "device/drive_scan.h"

namespace velmora::cli {
namespace {

// Whether the last look at the drives (all of them, or --drive N's) met a
// device another program has.
bool DeviceInUseSeen(const GlobalOptions& options) {
  if (!options.backend) return false;
  for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
    if (options.drive >= 0 && drive != options.drive) continue;
    if (options.backend->DriveBusy(drive)) return true;
  }
  return false;
}

}  // namespace

int NoDeviceExitCode(const GlobalOptions& options) {
  if (DeviceInUseSeen(options)) return kExitDeviceInUse;
  return options.backend && options.backend->AccessDeniedSeen() ? kExitNoDeviceNoAccess
                                                                : kExitNoDevice;
}

std::optional<FoundDrive> FindDevice(const GlobalOptions& options, bool wait) {
  DriveScanner scanner(options.backend, nullptr);
  bool told = false;
  std::set<int> told_in_use;
  for (;;) {
    auto found =
        options.drive >= 0 ? scanner.ProbeDrive(options.drive) : scanner.ScanDrivesOnce();
    if (found) return found;
    if (scanner.AccessDeniedSeen() && !told) {
      PrintAccessHint();
      told = true;
    }
    // A device another program has is there all the same: said once, and
    // with wait tried again every second until that program lets it go.
    for (const int drive : scanner.BusyDrives()) {
      if (told_in_use.insert(drive).second) PrintDeviceInUse(drive);
    }
    if (!wait) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

}  // namespace velmora::cli
