/*
 * Checks a package, backs up the device, runs the component steps in order and condenses their
 * ends into one outcome. RunFullUpdate handles both refusals before any step runs; RunSteps then
 * calls the steps the model has, while Note files each end in the UpdateResult and decides whether
 * the next may start. StableResults and JobOutcome read those reports, so they are called after
 * the steps, when the backup is closed. PreviewFullUpdate drives the same steps with a preview
 * list in the job, which makes them compare and record instead of writing.
 */
#include "engine/full_update.h"

#include <algorithm>
#include <stdexcept>

#include "device/device_session.h"
#include "device/model_catalogue.h"
#include "device/result_codes.h"
#include "engine/job_context.h"
#include "engine/package_header.h"
#include "packages/staging_folder.h"
#include "res/texts.h"

namespace velmora {
namespace {

// Records a step; false when the job ends here (abandoned or stopped).
bool Note(UpdateResult& update, Component component, const ComponentEnd& end,
          const CancelToken& cancel) {
  ComponentReport& report = update.Report(component);
  report.ran = true;
  report.outcome = end.outcome;
  report.touched = end.touched;
  report.code = end.code;
  report.failure = end.failure;
  report.device_error = end.device_error;
  // Only the first failure text is kept: if the voice step and then the database step fail, the
  // job shows the voice text, while each report keeps its own.
  if (update.failure.empty() && !end.failure.empty()) update.failure = end.failure;
  update.abandoned = end.outcome == STEP_ABANDONED;
  // A stop ends the job after the component that was being written.
  update.stopped = cancel.Cancelled();
  return !update.abandoned && !update.stopped;
}

// Runs the steps the model has and returns false as soon as Note ends the job. A failed or refused
// step does not end it, so the later components still get their turn. The order matters because
// FirmwareStep fills the header from which the others take their lengths.
bool RunSteps(JobContext& job, const PackageChoice& package, UpdateResult& update) {
  const int model = job.session.identity.nModel;
  PackageHeader header;
  if (HasFirmwareStep(model) &&
      !Note(update, Component::kFirmware, FirmwareStep(job, package, header), job.cancel)) {
    return false;
  }
  // The header values are taken when each step is called: FirmwareStep read them.
  if (HasVoiceStep(model) &&
      !Note(update, Component::kVoice, VoiceStep(job, package, header.dwVoiceLength),
            job.cancel)) {
    return false;
  }
  if (HasDatabaseStep(model) &&
      !Note(update, Component::kDatabase, DatabaseStep(job, package, header), job.cancel)) {
    return false;
  }
  if (HasSignatureStep(model) &&
      !Note(update, Component::kSignature, SignatureStep(job, package, header.wSigLength),
            job.cancel)) {
    return false;
  }
  return true;
}

struct Row {
  const char* key;
  Component component;
  bool (*has)(int);
};
// Pairs each component's result key with the test of whether a model has it. The row order is the
// order of the results, and JobOutcome depends on it when it picks the first failure.
constexpr Row kRows[] = {
    {"firmware", Component::kFirmware, &HasFirmwareStep},
    {"voice", Component::kVoice, &HasVoiceStep},
    {"database", Component::kDatabase, &HasDatabaseStep},
    {"signature", Component::kSignature, &HasSignatureStep},
};

// The position in kUpdateComponents is also the index into UpdateResult::reports, so the two
// arrays must keep the same order.
std::size_t IndexOf(Component component) {
  for (std::size_t index = 0; index < kUpdateComponents.size(); ++index) {
    if (kUpdateComponents[index] == component) return index;
  }
  throw std::invalid_argument("a full update has no report of this component");
}

// Needs the final reports and written_ranges already in the update, since the outcome, the results
// per component and the ranges are all taken from there.
void EndJobBackup(UpdateResult& update, int model, const UpdateRequest& request) {
  JobEnd end;
  end.outcome = JobOutcome(model, update);
  end.results = StableResults(model, update);
  end.after = update.written_ranges;
  EndBackup(update.backup, end, request.backup);
}

}  // namespace

const ComponentReport& UpdateResult::Report(Component component) const {
  return reports[IndexOf(component)];
}

ComponentReport& UpdateResult::Report(Component component) { return reports[IndexOf(component)]; }

bool UpdateResult::AnyWrote() const {
  return std::any_of(reports.begin(), reports.end(), [](const auto& r) { return r.Wrote(); });
}

bool UpdateResult::AnyTouched() const {
  return std::any_of(reports.begin(), reports.end(), [](const auto& r) { return r.touched; });
}

bool UpdateResult::AnyFailed() const {
  return std::any_of(reports.begin(), reports.end(), [](const auto& r) { return r.Failed(); });
}

// A report may hold a device error without having failed, so both conditions are tested; a failed
// step without one is passed over in favour of a later one.
std::optional<DeviceErrorInfo> UpdateResult::DeviceError() const {
  for (const ComponentReport& report : reports) {
    if (report.Failed() && report.device_error) return report.device_error;
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, StableCode>> StableResults(int model,
                                                              const UpdateResult& result) {
  std::vector<std::pair<std::string, StableCode>> codes;
  for (const Row& row : kRows) {
    if (!row.has(model)) continue;
    const ComponentReport& report = result.Report(row.component);
    // A step that did not run still holds the default STEP_SAME, which must not be passed off as a
    // comparison. After a stop in the firmware step, voice therefore gives kNotPresent, or
    // kRefused if the whole job was refused.
    const StableCode code = report.ran
                                ? StableCodeOf(report.outcome, report.code)
                                : (result.refused ? StableCode::kRefused : StableCode::kNotPresent);
    codes.emplace_back(row.key, code);
  }
  return codes;
}

// The flags for the whole job outrank the component codes. Otherwise the first code that is
// neither updated, same nor not present wins: kUpdated, kSame, kConnectionLost gives
// kConnectionLost, although one component was updated. With no such code, a single kUpdated is
// enough for kUpdated.
StableCode JobOutcome(int model, const UpdateResult& result) {
  if (result.refused) return StableCode::kRefused;
  if (result.abandoned) return StableCode::kAbandoned;
  if (result.stopped) return StableCode::kStopped;
  bool updated = false;
  for (const auto& [key, code] : StableResults(model, result)) {
    if (code == StableCode::kUpdated) updated = true;
    if (code != StableCode::kUpdated && code != StableCode::kSame &&
        code != StableCode::kNotPresent) {
      return code;
    }
  }
  return updated ? StableCode::kUpdated : StableCode::kSame;
}

UpdateResult RunFullUpdate(DeviceSession& session, const UpdateRequest& request,
                           JobObserver& observer, const CancelToken& cancel) {
  UpdateResult update;
  const PackageChoice& package = request.package;
  update.problem = CheckPackage(session.identity.nModel, package.path, package.fw_field);
  if (update.problem != PackageProblem::kNone) {
    // Refused before the first write: the device is not touched, and a
    // downloaded package is not kept.
    update.refused = true;
    update.failure = PackageProblemText(update.problem);
    RemoveStagingFolder(package.staging_folder);
    return update;
  }
  // What the comparison is about to overwrite is saved first: the dumps are
  // rewritten with the package's components as the steps go.
  if (!BackUpBeforeWriting(session, "update", request.backup, observer, &update.backup,
                           &cancel)) {
    update.refused = true;
    // An empty problem means the user declined to go on, so the text is the ordinary ready text
    // and not an error.
    update.backup_declined = update.backup.problem.empty();
    update.failure = update.backup_declined ? std::string(txt::kReady)
                                            : "Backup failed: " + update.backup.problem;
    RemoveStagingFolder(package.staging_folder);
    return update;
  }
  observer.OnStage(Component::kNone, Stage::kStarted);

  JobContext job{session, observer, cancel, request.verify, package.fw_field, {}};
  const bool finished = RunSteps(job, package, update);
  // The ranges must be moved out before either call of EndJobBackup below, or the backup would be
  // closed with an empty list.
  update.written_ranges = std::move(job.written);
  if (!finished) {
    // Abandoned: nothing more is changed. Stopped: the device is written in
    // part; the staging folder goes as after any finished job.
    if (update.stopped) RemoveStagingFolder(package.staging_folder);
    EndJobBackup(update, session.identity.nModel, request);
    return update;
  }
  // Only a folder this run's download made is removed; the user's are kept.
  RemoveStagingFolder(package.staging_folder);
  EndJobBackup(update, session.identity.nModel, request);
  return update;
}

PreviewResult PreviewFullUpdate(DeviceSession& session, const UpdateRequest& request) {
  PreviewResult preview;
  preview.problem =
      CheckPackage(session.identity.nModel, request.package.path, request.package.fw_field);
  if (preview.problem != PackageProblem::kNone) {
    preview.refused = true;
    return preview;
  }
  // This token is never cancelled, so Note cannot stop the dry run and each component gets
  // compared unless a step is abandoned.
  CancelToken never;
  JobContext job{session, NoObserver(), never, request.verify, request.package.fw_field, {}};
  job.preview = &preview.components;
  // RunSteps needs somewhere to file its reports; the answer of a dry run is in preview.components
  // instead.
  UpdateResult ignored;
  RunSteps(job, request.package, ignored);
  return preview;
}

}  // namespace velmora
