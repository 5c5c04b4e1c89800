#include "engine/data_erase.h"

#include <array>
#include <cstdint>

#include "app/window_port.h"
#include "device/drive_slots.h"
#include "device/model_catalogue.h"
#include "device/scsi_device.h"
#include "device/shared_state.h"
#include "engine/job_stop.h"
#include "res/engine_texts.h"
#include "res/texts.h"

namespace velmora {
namespace {

// Position of the bar after `done` of `size` bytes, truncated the way the
// window has always shown it (in single precision).
int ErasePosition(std::uint32_t done, std::uint32_t size) {
  return static_cast<int>(static_cast<float>(done) / static_cast<float>(size) * 100.0f);
}

}  // namespace

int EraseDataMemory(WindowPort* port) {
  const std::uint32_t size = ModelFor(g_Device.nModel).data_area_size;
  if (size == 0) return 0;
  CScsiDevice device;
  device.SetDrive(g_nDeviceDrive);
  const bool opened = device.Open() != 0;
  const int element = FindDriveSlot(g_nDeviceDrive);
  auto report_failure = [&](std::string_view why) {
    if (port && element >= 0) port->StatusSetText(element, why);
    device.Close();
    return 2;
  };
  if (!opened) return report_failure(txt::kConnectionError);
  std::array<std::uint8_t, kBlockSize> erased;
  erased.fill(0xFF);
  std::uint32_t address = 0;
  do {
    if (JobStopRequested()) return report_failure(txt::kJobStopped);
    // Going on after a refused block would only repeat the refusal thousands
    // of times, each after a command timeout.
    if (!device.WriteBlock(erased, AREA_DATA, address)) return report_failure(txt::kConnectionError);
    address += kBlockSize;
    if (port && element >= 0) port->StatusSetPos(element, ErasePosition(address, size));
  } while (address < size);
  device.Close();
  return 0;
}

}  // namespace velmora
