#include "app/result_message.h"

#include "engine/full_update.h"

namespace velmora {

int FullUpdateMessage(const UpdateResult& result) {
  // A success message beside a failed component would tell the user the
  // device is fine: the fields and the status say what failed instead.
  if (result.refused || result.abandoned || result.stopped || result.AnyFailed()) {
    return kMessageNone;
  }
  // The firmware's message stands for the whole job; the voice pack and the
  // signature block have none of their own.
  if (result.Report(Component::kFirmware).ReadBackEqual()) return kMessageFirmwareUpdated;
  if (result.Report(Component::kDatabase).ReadBackEqual()) return kMessageDatabaseUpdated;
  return kMessageNone;
}

}  // namespace velmora
