// The full update of one device from one package: the package's check, then
// the firmware, voice pack, database and signature block the model has, in
// that order, each written only where it differs.
#pragma once

#include <string>

#include "device/job_events.h"
#include "engine/component_steps.h"
#include "engine/package_preflight.h"
#include "packages/package_choice.h"

namespace velmora {

class DeviceSession;

struct UpdateRequest {
  PackageChoice package;
  bool verify = true;  // the whole-range read-back after each component ("проверить")
};

// Message codes of the window's result message.
inline constexpr int kMessageNone = 0;
inline constexpr int kMessageFirmwareUpdated = 3;
inline constexpr int kMessageDatabaseUpdated = 4;

struct UpdateResult {
  // The package check refused the package: nothing written (problem says why).
  bool refused = false;
  PackageProblem problem = PackageProblem::kNone;
  bool abandoned = false;  // the device refused the first firmware block
  bool stopped = false;    // the token stopped the job between two blocks
  // Steps that did not run keep STEP_SAME; `ran` says which ran.
  StepOutcome firmware = STEP_SAME;
  StepOutcome voice = STEP_SAME;
  StepOutcome database = STEP_SAME;
  StepOutcome signature = STEP_SAME;
  unsigned ran = 0;      // component flags of the steps that ran
  unsigned flags = 0;    // steps that wrote to the device (updated or failed)
  unsigned touched = 0;  // steps that sent at least one block to the device
  unsigned updated = 0;  // steps whose every block was read back equal
  // The status text of the first component that failed or was refused (or of
  // the refusal); empty when none did.
  std::string failure;
  // The success message the window shows: none when anything failed.
  int message = kMessageNone;
};

// Stage::kStarted of Component::kNone once the package has passed its check;
// then each step's events. A staging folder the package came in (a server
// download of this run) is removed when the job ends, unless abandoned.
UpdateResult RunFullUpdate(DeviceSession& session, const UpdateRequest& request,
                           JobObserver& observer, const CancelToken& cancel);

}  // namespace velmora
