#include "device/drive_scan.h"

#include "device/drive_registry.h"
#include "device/scsi_device.h"

namespace velmora {

DriveScanner::DriveScanner(std::shared_ptr<PassThroughBackend> backend,
                           const DriveRegistry* registry)
    : backend_(std::move(backend)), registry_(registry) {}

std::optional<FoundDrive> DriveScanner::ScanDrivesOnce() {
  CScsiDevice probe(backend_);
  for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
    if (registry_ && registry_->InUse(drive)) continue;
    FoundDrive found;
    if (probe.Identify(drive, found.identity)) {
      found.drive = drive;
      return found;
    }
  }
  return std::nullopt;
}

std::vector<FoundDrive> DriveScanner::ScanAllDrives() {
  std::vector<FoundDrive> all;
  CScsiDevice probe(backend_);
  for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
    if (registry_ && registry_->InUse(drive)) continue;
    FoundDrive found;
    if (probe.Identify(drive, found.identity)) {
      found.drive = drive;
      all.push_back(found);
    }
  }
  return all;
}

}  // namespace velmora
