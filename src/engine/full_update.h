// The full update of one device from one package: the package's check, then
// the firmware, voice pack, database and signature block the model has, in
// that order, each written only where it differs.
#pragma once

#include <string>
#include <vector>

#include "device/job_events.h"
#include "device/result_codes.h"
#include "device/written_range.h"
#include "engine/component_steps.h"
#include "engine/job_context.h"
#include "engine/package_preflight.h"
#include "packages/package_choice.h"
#include "versions/device_backup.h"

namespace velmora {

class DeviceSession;

struct UpdateRequest {
  PackageChoice package;
  bool verify = true;  // the whole-range read-back after each component ("проверить")
  BackupPolicy backup;  // keep 0: no backup before the first write
};

// Message codes of the window's result message.
inline constexpr int kMessageNone = 0;
inline constexpr int kMessageFirmwareUpdated = 3;
inline constexpr int kMessageDatabaseUpdated = 4;

struct UpdateResult {
  // The package check refused the package: nothing written (problem says why).
  bool refused = false;
  PackageProblem problem = PackageProblem::kNone;
  // The backup before the first write: its name, or, when it could not be
  // written (or the user would not go on without a complete one), why the
  // job was refused. backup_declined: the user said no.
  BackupMade backup;
  bool backup_declined = false;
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
  // The routine's result code of each step that ran (firmware, voice,
  // database, signature), for the stable codes of a failure.
  int codes[4] = {0, 0, 0, 0};
  // The status text of the first component that failed or was refused (or of
  // the refusal); empty when none did.
  std::string failure;
  // The success message the window shows: none when anything failed.
  int message = kMessageNone;
  // The ranges the job wrote, with what it left in each (the backup's
  // manifest records them when the job ends).
  std::vector<WrittenRange> written_ranges;
};

// The stable code of each component the model has ("not_present" for one
// the job did not reach), and of the job as a whole.
std::vector<std::pair<std::string, StableCode>> StableResults(int model,
                                                              const UpdateResult& result);
StableCode JobOutcome(int model, const UpdateResult& result);

// The backup (when the request asks for one) once the package has passed its
// check; a backup that fails refuses the job with its reason as failure.
// Stage::kStarted of Component::kNone once the package has passed its check;
// then each step's events. A staging folder the package came in (a server
// download of this run) is removed when the job ends, unless abandoned.
UpdateResult RunFullUpdate(DeviceSession& session, const UpdateRequest& request,
                           JobObserver& observer, const CancelToken& cancel);

// The comparison of a full update without the writing (velmora-cli update
// --dry-run): the package's check, then, per component the model has, Same or
// the device range it would be written to. No backup, no events, nothing
// written; the dumps are left as they are.
struct PreviewResult {
  bool refused = false;
  PackageProblem problem = PackageProblem::kNone;
  std::vector<PreviewedComponent> components;
};
PreviewResult PreviewFullUpdate(DeviceSession& session, const UpdateRequest& request);

}  // namespace velmora
