#include "device/drive_scan.h"

#include <strings.h>

#include "device/drive_slots.h"
#include "device/model_catalogue.h"
#include "device/scsi_device.h"
#include "device/shared_state.h"
#include "res/texts.h"

namespace velmora {

int ScanDrivesOnce() {
  CScsiDevice probe;
  for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
    if (FindDriveSlot(drive) >= 0) continue;
    if (probe.Identify(drive)) return drive;
  }
  return -1;
}

void ApplyOldHardwareRule() {
  if (!IsValidModelCode(g_Device.nModel)) {
    g_Device.bOldHardware = 1;
    g_Device.nModel = 4;
  }
}

std::string ModelFieldText() {
  const std::string name(GetModelName());
  if (strcasecmp(name.c_str(), "OldHardware") == 0) return std::string(txt::kOldHardware);
  return name;
}

}  // namespace velmora
