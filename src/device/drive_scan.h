// Finding the device: drives 0..25 probed with the identify command. The
// scanner reports the drives that answer; what the program does with them
// (the window's search, a command's session) is its callers' business.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "device/device_identity.h"
#include "device/scsi_backend.h"

namespace velmora {

class DriveRegistry;

inline constexpr int kFirstDrive = 0;
inline constexpr int kLastDrive = 25;

struct FoundDrive {
  int drive = -1;
  DeviceIdentity identity;  // what the identify answer says (model code, versions)
};

class DriveScanner {
 public:
  // registry (may be null): drives that sessions hold are skipped.
  DriveScanner(std::shared_ptr<PassThroughBackend> backend, const DriveRegistry* registry);

  // Drives 0..25 in order; the first that answers as the device, or nothing.
  std::optional<FoundDrive> ScanDrivesOnce();
  // Every drive that answers, lowest first.
  std::vector<FoundDrive> ScanAllDrives();
  // Whether a drive that could be the device was refused for lack of rights.
  bool AccessDeniedSeen() const { return backend_->AccessDeniedSeen(); }

 private:
  std::shared_ptr<PassThroughBackend> backend_;
  const DriveRegistry* registry_;
};

}  // namespace velmora
