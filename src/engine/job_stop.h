// Stopping a job that writes to the device, at the user's express wish (the
// second Ctrl+C of velmora-cli). The block loops look between two blocks, so
// the device is left with whole blocks; what was not written stays as it was.
#pragma once

namespace velmora {

void RequestJobStop();
bool JobStopRequested();
// A new job starts unstopped.
void ClearJobStop();

}  // namespace velmora
