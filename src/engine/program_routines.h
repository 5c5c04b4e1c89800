// The four programming routines of the full update. Each writes the file the
// comparison prepared (the replaced dump) through the block loop, then, with
// the read-back option on, reads the whole range back and compares it.
// Result: kCodeWritten .. kCodeFileNotOpened, kCodeAbandoned (firmware only)
// or kCodeStopped. *touched (when given) tells whether any block was sent to
// the device, so that a component written in part is never reported untouched.
#pragma once

#include <string>

#include "engine/status_element.h"

namespace velmora {

struct MainWindow;
class CScsiDevice;

int ProgramFirmware(MainWindow& window, const std::string& path, CScsiDevice& device,
                    const StatusElement& element, bool* touched = nullptr);
int ProgramVoice(MainWindow& window, const std::string& path, CScsiDevice& device,
                 const StatusElement& element, bool* touched = nullptr);
int ProgramDatabase(MainWindow& window, const std::string& path, CScsiDevice& device,
                    const StatusElement& element, bool* touched = nullptr);
int ProgramSignature(MainWindow& window, const std::string& path, CScsiDevice& device,
                     const StatusElement& element, bool* touched = nullptr);

}  // namespace velmora
