// What follows a found device, by its model code: the firmware dump and its
// identification, then the data dump and its identification. Shared by the
// device search of the window and by `velmora-cli info`.
#pragma once

#include <string>
#include <vector>

#include "versions/dump_integrity.h"

namespace velmora {

class WindowPort;

// A range of a dump that could not be read from the device.
struct IncompleteRange {
  std::string dump;  // file name in the work folder
  ByteRange range;   // file offsets, [first, second)
};

// Dumps into "TempFwData.bin" and "TempImageData.bin" (paths kept in
// g_strFwDumpPath / g_strDataDumpPath) and identifies the versions into
// g_Device. port (may be null) shows the data dump's progress.
void ReadInstalledVersions(WindowPort* port);

// The untrusted ranges of the two discovery dumps; empty when every block was read.
std::vector<IncompleteRange> IncompleteDumpRanges();

}  // namespace velmora
