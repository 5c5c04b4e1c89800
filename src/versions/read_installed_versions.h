// What follows a found device, by its model code: the firmware dump and its
// identification, then the data dump and its identification. Shared by the
// window's search and by `velmora-cli info`.
#pragma once

#include <string>
#include <vector>

#include "device/dump_integrity.h"

namespace velmora {

class CancelToken;
class DeviceSession;
class JobObserver;

// A range of a dump that could not be read from the device.
struct IncompleteRange {
  std::string dump;  // file name in the work folder
  ByteRange range;   // file offsets, [first, second)
};

// Dumps into "TempFwData.bin" and "TempImageData.bin" of the session (their
// paths kept in the session) and identifies the versions into its identity.
// The data dump's progress goes to the observer. A stop asked for on `stop`
// ends the reading at the next block (the dumps are then untrusted whole).
void ReadInstalledVersions(DeviceSession& session, JobObserver& observer,
                           const CancelToken* stop = nullptr);

// After a job that wrote: identifies the session's drive again (the
// old-hardware rule applied) and reads its installed versions afresh. False,
// with nothing read, when the drive no longer answers as the device.
bool IdentifyDeviceAgain(DeviceSession& session, JobObserver& observer);

// The untrusted ranges of the two dumps; empty when every block was read.
std::vector<IncompleteRange> IncompleteDumpRanges(const DeviceSession& session);

}  // namespace velmora
