// The full update of one device from one package: the package's check, then
// the firmware, voice pack, database and signature block the model has, in
// that order, each written only where it differs.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "device/device_error.h"
#include "device/job_events.h"
#include "device/result_codes.h"
#include "device/written_range.h"
#include "engine/component_steps.h"
#include "engine/job_context.h"
#include "engine/package_preflight.h"
#include "packages/package_choice.h"
#include "backup/backup_step.h"

namespace velmora {

class DeviceSession;

struct UpdateRequest {
  PackageChoice package;
  bool verify = true;  // the whole-range read-back after each component ("проверить")
  BackupPolicy backup;  // keep 0: no backup before the first write
};

// What became of one component of a full update.
struct ComponentReport {
  Component component = Component::kNone;
  // The step ran: the model has the component and the job reached it. A
  // step that did not run keeps STEP_SAME and says nothing else.
  bool ran = false;
  StepOutcome outcome = STEP_SAME;
  bool touched = false;  // at least one block was sent to the device
  int code = 0;          // the routine's result code (result_codes.h)
  TextId failure{};      // the status text of its failure; empty when it did not fail
  // What the device said when one of the step's commands failed, where that
  // is known.
  std::optional<DeviceErrorInfo> device_error{};

  // Written to the device: read back equal, or failed part-way.
  bool Wrote() const { return StepWrote(outcome); }
  // Every block read back equal (and, with the read-back option, the range).
  bool ReadBackEqual() const { return outcome == STEP_UPDATED; }
  // Written but failed, or refused by the package: not what the user asked for.
  bool Failed() const { return outcome == STEP_FAILED || outcome == STEP_REFUSED; }
};

// The components of a full update, in the order the job takes them.
inline constexpr std::array<Component, 4> kUpdateComponents = {
    Component::kFirmware, Component::kVoice, Component::kDatabase, Component::kSignature};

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
  // One report per component of kUpdateComponents, in that order.
  std::array<ComponentReport, 4> reports = {
      ComponentReport{.component = Component::kFirmware},
      ComponentReport{.component = Component::kVoice},
      ComponentReport{.component = Component::kDatabase},
      ComponentReport{.component = Component::kSignature}};
  // The status text of the first component that failed or was refused (or of
  // the refusal); empty when none did.
  std::string failure;
  // The ranges the job wrote, with what it left in each (the backup's
  // manifest records them when the job ends).
  std::vector<WrittenRange> written_ranges;

  // The report of a component of kUpdateComponents; std::invalid_argument
  // for any other.
  const ComponentReport& Report(Component component) const;
  ComponentReport& Report(Component component);
  bool AnyWrote() const;    // some component was written (read back equal or not)
  bool AnyTouched() const;  // some component had blocks sent to the device
  bool AnyFailed() const;   // some component failed or was refused
  // What the device said for the first component, in the job's order, that
  // failed because a command failed; nothing when none did.
  std::optional<DeviceErrorInfo> DeviceError() const;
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
[[nodiscard]] UpdateResult RunFullUpdate(DeviceSession& session, const UpdateRequest& request,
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
[[nodiscard]] PreviewResult PreviewFullUpdate(DeviceSession& session, const UpdateRequest& request);

}  // namespace velmora
