// The four steps of the full update. Each compares exactly the bytes it would
// write with the session's dump of the device, at the place they would go; an
// equal component is "Same" and is not written, a different one is staged in
// a file of its own and the step writes that file to the device. A write
// that read back equal is copied into the dump, so the dump goes on showing
// the device; one that failed part-way leaves that range of the dump untrusted.
#pragma once

#include <cstdint>

#include "device/job_events.h"
#include "engine/package_header.h"

namespace velmora {

struct JobContext;
struct PackageChoice;

inline bool StepWrote(StepOutcome outcome) {
  return outcome == STEP_UPDATED || outcome == STEP_FAILED;
}

// FirmwareStep reads the package's header into `header` first; the later
// steps take their lengths from it.
[[nodiscard]] ComponentEnd FirmwareStep(JobContext& job, const PackageChoice& package,
                                        PackageHeader& header);
[[nodiscard]] ComponentEnd VoiceStep(JobContext& job, const PackageChoice& package,
                                     std::uint32_t voice_length);
[[nodiscard]] ComponentEnd DatabaseStep(JobContext& job, const PackageChoice& package,
                                        const PackageHeader& header);
[[nodiscard]] ComponentEnd SignatureStep(JobContext& job, const PackageChoice& package,
                                         std::uint16_t signature_length);

}  // namespace velmora
