// The four programming routines of the full update. Each writes the file the
// comparison staged through the block loop, then, with
// the read-back option on, reads the whole range back and compares it.
// Result: kCodeWritten .. kCodeFileNotOpened, kCodeAbandoned (firmware only)
// or kCodeStopped. *touched (when given) tells whether any block was sent to
// the device, so that a component written in part is never reported untouched.
#pragma once

#include <string>

namespace velmora {

struct JobContext;
class CScsiDevice;

[[nodiscard]] int ProgramFirmware(JobContext& job, const std::string& path, CScsiDevice& device,
                                  bool* touched = nullptr);
[[nodiscard]] int ProgramVoice(JobContext& job, const std::string& path, CScsiDevice& device,
                               bool* touched = nullptr);
[[nodiscard]] int ProgramDatabase(JobContext& job, const std::string& path, CScsiDevice& device,
                                  bool* touched = nullptr);
[[nodiscard]] int ProgramSignature(JobContext& job, const std::string& path, CScsiDevice& device,
                                   bool* touched = nullptr);

}  // namespace velmora
