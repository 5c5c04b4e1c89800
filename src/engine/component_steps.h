// The four steps of the full update. Each compares its component of the
// package with the dump taken when the device was identified; an equal
// component shows "Same" and is not written, a different one replaces the
// dump file and the job driver writes that file.
#pragma once

#include <cstdint>

namespace velmora {

struct MainWindow;

enum StepOutcome {
  STEP_SAME,       // equal, or the model has no such comparison; nothing written
  STEP_UPDATED,    // written and, with the read-back option, read back equal
  STEP_FAILED,     // written, but the job driver reported a failure
  STEP_ABANDONED,  // the device refused the first firmware block
  STEP_REFUSED,    // the package could not supply the component; nothing written
};

// Component flags of one full update: set for a step that wrote to the device.
inline constexpr unsigned kFlagFirmware = 0x01;
inline constexpr unsigned kFlagVoice = 0x02;
inline constexpr unsigned kFlagDatabase = 0x04;
inline constexpr unsigned kFlagSignature = 0x08;

inline bool StepWrote(StepOutcome outcome) {
  return outcome == STEP_UPDATED || outcome == STEP_FAILED;
}

// The package is g_JobPackage; FirmwareStep reads its header first.
StepOutcome FirmwareStep(MainWindow& window);
StepOutcome VoiceStep(MainWindow& window, std::uint32_t voice_length);
StepOutcome DatabaseStep(MainWindow& window);
StepOutcome SignatureStep(MainWindow& window, std::uint16_t signature_length);

}  // namespace velmora
