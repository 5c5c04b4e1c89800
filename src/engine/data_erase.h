// Erasing the device's data memory: the device has no erase command, so every
// block of the area is overwritten with 0xFF.
#pragma once

#include "device/job_events.h"

namespace velmora {

class DeviceSession;

// Writes 0xFF blocks over the whole data memory of the session's model:
// Stage::kErasing of Component::kDataMemory, one progress event per block,
// then the component's end. Result 0 when every block was written (or the
// model has no data memory), 2 when the device could not be opened, stopped
// taking blocks or the token stopped it: the erase ends there, with
// "Ошибка соединения!!" (or the stop's text) as the end's failure.
int EraseDataMemory(DeviceSession& session, JobObserver& observer, const CancelToken& cancel);

}  // namespace velmora
