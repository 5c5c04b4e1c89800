// What the last full update did, component by component, for callers that
// report it after the worker ends (the command line). The window shows the
// same through its result fields and status display.
#pragma once

#include <string>

#include "engine/component_steps.h"

namespace velmora {

struct UpdateSummary {
  bool refused = false;    // the pre-flight check refused the package; nothing written
  bool abandoned = false;  // the device refused the first firmware block
  // Steps that did not run keep STEP_SAME; `ran` says which ran.
  StepOutcome firmware = STEP_SAME;
  StepOutcome voice = STEP_SAME;
  StepOutcome database = STEP_SAME;
  StepOutcome signature = STEP_SAME;
  unsigned ran = 0;    // component flags of the steps that ran
  // The window's component flags: steps that wrote to the device (updated or
  // failed); they decide the controls after the job.
  unsigned flags = 0;
  unsigned touched = 0;  // steps that sent at least one block to the device
  unsigned updated = 0;  // steps whose every block was read back equal
  bool stopped = false;  // the user stopped the job between two blocks
  // The status text of the first component that failed or was refused; empty
  // when none did. It is what the status display shows at the end.
  std::string failure;
};

// Written by the worker as it goes; read after it has ended.
UpdateSummary LastUpdateSummary();

}  // namespace velmora
