/*
 * Probes drives with the identify command and collects those that answer. The scans and the single
 * probe all clear the busy list, pass over drives the registry has in use, and leave the rest to
 * Probe. The busy list therefore describes the latest call alone, and a drive held by a session is
 * not in it.
 */
#include "device/drive_scan.h"

#include <cstdio>

#include "device/drive_registry.h"
#include "device/scsi_device.h"
#include "platform/language.h"
#include "res/texts.h"

namespace velmora {

DriveScanner::DriveScanner(std::shared_ptr<PassThroughBackend> backend,
                           const DriveRegistry* registry)
    : backend_(std::move(backend)), registry_(registry) {}

bool DriveScanner::Probe(int drive, FoundDrive& found) {
  CScsiDevice probe(backend_);
  if (probe.Identify(drive, found.identity)) {
    found.drive = drive;
    return true;
  }
  // Asked only after identification failed, so a drive that answered is not listed as busy.
  if (backend_->DriveBusy(drive)) busy_.push_back(drive);
  return false;
}

std::optional<FoundDrive> DriveScanner::ScanDrivesOnce() {
  busy_.clear();
  for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
    if (registry_ && registry_->InUse(drive)) continue;
    FoundDrive found;
    // Stops at the first answer: higher drives are neither probed nor checked for being busy.
    if (Probe(drive, found)) return found;
  }
  return std::nullopt;
}

std::vector<FoundDrive> DriveScanner::ScanAllDrives() {
  busy_.clear();
  std::vector<FoundDrive> all;
  for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
    if (registry_ && registry_->InUse(drive)) continue;
    FoundDrive found;
    if (Probe(drive, found)) all.push_back(found);
  }
  return all;
}

std::optional<FoundDrive> DriveScanner::ProbeDrive(int drive) {
  busy_.clear();
  if (registry_ && registry_->InUse(drive)) return std::nullopt;
  FoundDrive found;
  if (Probe(drive, found)) return found;
  return std::nullopt;
}

std::string DriveInUseText(int drive) {
  // The text is a format with the drive's number; its English comes from
  // the catalogue, so it is filled in after the lookup.
  const std::string format = TrString(txt::kDeviceInUse);
  char text[256];
  // The format has to take exactly one int; text beyond 255 bytes is cut off.
  std::snprintf(text, sizeof text, format.c_str(), drive);
  return text;
}

}  // namespace velmora
