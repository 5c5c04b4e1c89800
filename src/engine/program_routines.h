// The four programming routines of the full update. Each writes the file the
// comparison prepared (the replaced dump) through the block loop, then, with
// the read-back option on, reads the whole range back and compares it.
// Result: kCodeWritten .. kCodeFileNotOpened, or kCodeAbandoned (firmware only).
#pragma once

#include <string>

#include "engine/status_element.h"

namespace velmora {

struct MainWindow;
class CScsiDevice;

int ProgramFirmware(MainWindow& window, const std::string& path, CScsiDevice& device,
                    const StatusElement& element);
int ProgramVoice(MainWindow& window, const std::string& path, CScsiDevice& device,
                 const StatusElement& element);
int ProgramDatabase(MainWindow& window, const std::string& path, CScsiDevice& device,
                    const StatusElement& element);
int ProgramSignature(MainWindow& window, const std::string& path, CScsiDevice& device,
                     const StatusElement& element);

}  // namespace velmora
