// The four steps of the full update. Each compares exactly the bytes it would
// write with the dump taken when the device was identified, at the place they
// would go; an equal component shows "Same" and is not written, a different
// one replaces the dump file and the job driver writes that file.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmora {

struct MainWindow;

enum StepOutcome {
  STEP_SAME,       // equal, or the model has no such comparison; nothing written
  STEP_UPDATED,    // written, every block read back equal (and, with the read-back option, the whole range)
  STEP_FAILED,     // written, but the job driver reported a failure
  STEP_ABANDONED,  // the device refused the first firmware block
  STEP_REFUSED,    // the package could not supply the component; nothing written
};

// Component flags of one full update.
inline constexpr unsigned kFlagFirmware = 0x01;
inline constexpr unsigned kFlagVoice = 0x02;
inline constexpr unsigned kFlagDatabase = 0x04;
inline constexpr unsigned kFlagSignature = 0x08;

inline bool StepWrote(StepOutcome outcome) {
  return outcome == STEP_UPDATED || outcome == STEP_FAILED;
}

struct StepReport {
  StepOutcome outcome = STEP_SAME;
  bool touched = false;         // blocks were sent to the device
  std::string_view failure;     // the status text of a failed or refused step
};

// The package is g_JobPackage; FirmwareStep reads its header first.
StepReport FirmwareStep(MainWindow& window);
StepReport VoiceStep(MainWindow& window, std::uint32_t voice_length);
StepReport DatabaseStep(MainWindow& window);
StepReport SignatureStep(MainWindow& window, std::uint16_t signature_length);

}  // namespace velmora
