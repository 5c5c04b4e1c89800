// Finding the device: drives 0..25 probed with the identify command. The
// scanner reports the drives that answer; what the program does with them
// (the window's search, a command's session) is its callers' business.
#pragma once

#include <memory>
#include <optional>
#include <string>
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
  [[nodiscard]] std::optional<FoundDrive> ScanDrivesOnce();
  // Every drive that answers, lowest first.
  std::vector<FoundDrive> ScanAllDrives();
  // Drive N alone (--drive N); nothing when it does not answer or a session holds it.
  [[nodiscard]] std::optional<FoundDrive> ProbeDrive(int drive);
  // Whether a drive that could be the device was refused for lack of rights.
  bool AccessDeniedSeen() const { return backend_->AccessDeniedSeen(); }
  // The drives of the last scan or probe that did not open because another
  // program has the device there, lowest first. Such a drive is not absent:
  // the next round tries it again.
  const std::vector<int>& BusyDrives() const { return busy_; }

 private:
  // Probes one drive; a busy one is recorded.
  bool Probe(int drive, FoundDrive& found);

  std::shared_ptr<PassThroughBackend> backend_;
  const DriveRegistry* registry_;
  std::vector<int> busy_;
};

// What the user is told of a drive another program has: "the device on
// drive N is in use by another program", in the current language.
std::string DriveInUseText(int drive);

}  // namespace velmora
