/*
 * Keeps what a backend remembers between commands, the busy drives and the command timeout, in
 * atomics, and tests a vendor name by its prefix.
 */
#include "device/scsi_backend.h"

namespace velmora {
namespace {

constexpr int kLastBackendDrive = 25;

// Keeps the shift by drive at 25 or less, inside the 32-bit mask; drive 3 is bit 0x8.
bool DriveInRange(int drive) { return drive >= 0 && drive <= kLastBackendDrive; }

}  // namespace

bool VendorCouldBeTheDevice(std::string_view vendor) { return vendor.rfind("Firmware", 0) == 0; }

bool PassThroughBackend::DriveBusy(int drive) const {
  return DriveInRange(drive) && (busy_drives_.load() >> drive & 1U) != 0;
}

void PassThroughBackend::NoteDriveBusy(int drive, bool busy) {
  if (!DriveInRange(drive)) return;
  const std::uint32_t bit = std::uint32_t{1} << drive;
  if (busy) {
    busy_drives_.fetch_or(bit);
  } else {
    busy_drives_.fetch_and(~bit);
  }
}

bool PassThroughBackend::SetCommandTimeout(unsigned seconds) {
  // Both limits are accepted, and a refused value leaves the earlier timeout in force.
  if (seconds < kMinCommandTimeoutSeconds || seconds > kMaxCommandTimeoutSeconds) return false;
  timeout_.store(seconds);
  return true;
}

}  // namespace velmora
