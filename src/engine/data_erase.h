// Erasing the device's data memory: the device has no erase command, so every
// block of the area is overwritten with 0xFF.
#pragma once

namespace velmora {

class WindowPort;

// Writes 0xFF blocks over the whole data memory of the model in g_Device, on
// the device of g_nDeviceDrive, moving the status display element of the
// drive's slot as it goes. Result 0 when every block was written (or the
// model has no data memory), 2 when the device could not be opened or stopped
// taking blocks: the erase ends there and the status display shows
// "Ошибка соединения!!". port may be null.
int EraseDataMemory(WindowPort* port);

}  // namespace velmora
