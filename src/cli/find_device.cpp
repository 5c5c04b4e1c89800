#include <chrono>
#include <iostream>
#include <thread>

#include "cli/cli.h"
#include "device/drive_scan.h"
#include "device/scsi_backend.h"

namespace velmora::cli {

int NoDeviceExitCode() { return AccessDeniedSeen() ? kExitNoDeviceNoAccess : kExitNoDevice; }

int FindDevice(bool wait) {
  bool told = false;
  for (;;) {
    const int drive = ScanDrivesOnce();
    if (drive >= 0) return drive;
    if (AccessDeniedSeen() && !told) {
#ifdef _WIN32
      std::cerr << "velmora-cli: some drives could not be opened for lack of rights. Run it from "
                   "a console started as administrator.\n";
#else
      std::cerr << "velmora-cli: some drives could not be opened for lack of rights. Install "
                   "packaging/60-velmora-updater.rules (see README) or run as root.\n";
#endif
      told = true;
    }
    if (!wait) return -1;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

}  // namespace velmora::cli
