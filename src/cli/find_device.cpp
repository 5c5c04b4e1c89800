#include <chrono>
#include <iostream>
#include <thread>

#include "cli/cli.h"
#include "device/drive_scan.h"
#include "device/scsi_device.h"

namespace velmora::cli {

int NoDeviceExitCode(const GlobalOptions& options) {
  return options.backend && options.backend->AccessDeniedSeen() ? kExitNoDeviceNoAccess
                                                                : kExitNoDevice;
}

std::optional<FoundDrive> FindDevice(const GlobalOptions& options, bool wait) {
  DriveScanner scanner(options.backend, nullptr);
  bool told = false;
  for (;;) {
    if (options.drive >= 0) {
      CScsiDevice probe(options.backend);
      FoundDrive found;
      if (probe.Identify(options.drive, found.identity)) {
        found.drive = options.drive;
        return found;
      }
    } else if (auto found = scanner.ScanDrivesOnce()) {
      return found;
    }
    if (scanner.AccessDeniedSeen() && !told) {
      PrintAccessHint();
      told = true;
    }
    if (!wait) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

}  // namespace velmora::cli
