// What the last full update did, component by component, for callers that
// report it after the worker ends (the command line). The window shows the
// same through its result fields and status display.
#pragma once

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
  unsigned flags = 0;  // component flags of the steps that wrote to the device
};

// Written by the worker as it goes; read after it has ended.
UpdateSummary LastUpdateSummary();

}  // namespace velmora
