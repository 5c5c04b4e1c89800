#include "device/scsi_backend.h"

namespace velmora {

bool PassThroughBackend::SetCommandTimeout(unsigned seconds) {
  if (seconds < kMinCommandTimeoutSeconds || seconds > kMaxCommandTimeoutSeconds) return false;
  timeout_.store(seconds);
  return true;
}

}  // namespace velmora
