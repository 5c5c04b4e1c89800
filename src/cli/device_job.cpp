/*
 * Takes one open device session through identification, an optional update and an optional second
 * identification, and gathers the outcome as an exit code, JSON and text lines. The package is
 * picked by the model just read, so identification has to come first. The pick leads to a skip, a
 * refusal or an update, and what that step leaves in the report decides which fields are written
 * at the end. The remaining functions prepare the run's packages, fold the devices' codes into one
 * and put versions into words.
 */
#include "cli/device_job.h"

#include "cli/json_output.h"
#include "cli/terminal_text.h"

#include <chrono>
#include <iostream>
#include <sstream>

#include "cli/backup_options.h"
#include "device/model_catalogue.h"
#include "device/scsi_device.h"
#include "packages/server_version.h"
#include "res/texts.h"
#include "versions/read_installed_versions.h"

namespace velmora::cli {

std::unique_ptr<StationPackages> MakeStationPackages(const GlobalOptions& options,
                                                     const UpdateOptions& update) {
  StationPackageSource source;
  source.server = update.server;
  source.package = update.package;
  source.work_folder = options.work_folder;
  if (update.server) {
    source.server_base = ServerBase(options.settings, update.server_host);
    source.http = ServerHttpOptions();
  }
  // The choice is captured by value because the function lives on in the returned object, while
  // update is only borrowed. ChooseVoice gets a fresh copy each time, so what it does for one
  // model cannot affect the next.
  source.voice_for = [chosen = update.voice](int model) -> std::optional<int> {
    int voice = chosen;
    if (!ChooseVoice(model, &voice)) return std::nullopt;
    return voice;
  };
  source.warn = [](const std::string& why) {
    std::cerr << "velmora-cli: " << TerminalText(why) << "\n";
  };
  return std::make_unique<StationPackages>(std::move(source));
}

namespace {

// Gives nothing when the second identification fails, which leaves report.after empty instead of
// repeating old versions.
std::optional<DeviceIdentity> IdentifyAfresh(DeviceSession& session, JobObserver& observer) {
  if (!IdentifyDeviceAgain(session, observer)) return std::nullopt;
  return session.identity;
}

// Records the refusal for the report and shows it at once; an empty text or message is stored but
// not printed.
void Refuse(DeviceReport& report, ConsoleStatus& status, std::string_view text,
            std::string_view message) {
  report.refused = true;
  report.code = kExitFailure;
  report.refusal_status = std::string(text);
  report.refusal_message = std::string(message);
  if (!text.empty()) status.SetText(text);
  if (!message.empty()) status.ShowMessage(message, txt::kMainCaption);
}

}  // namespace

// packages must be given whenever update is.
DeviceReport RunDeviceJob(const GlobalOptions& options, const UpdateOptions* update,
                          StationPackages* packages, DeviceSession& session, DeviceBoard& board,
                          CancelToken& cancel, bool reread, std::atomic<bool>* writing) {
  const auto start = std::chrono::steady_clock::now();
  DeviceReport report;
  report.drive = session.Drive();
  report.updating = update != nullptr;
  DeviceConsole console(board, session.Drive());
  console.WatchWriting(writing);
  ConsoleStatus& status = console.Status();
  {
    DeviceConsole::Observer observer(console, {false, txt::kCheckingVersion});
    ReadInstalledVersions(session, observer);
  }
  report.model = session.identity.nModel;
  report.name = ModelFieldText(session.identity);
  // A copy, so before keeps the versions from ahead of the write whatever happens to
  // session.identity later.
  report.before = session.identity;
  report.identified = IncompleteDumpRanges(session).empty();
  if (!update) {
    report.code = report.identified ? kExitOk : kExitFailure;
  } else {
    const StationPackages::Pick pick = packages->For(report.model);
    // A skipped device leaves code at kExitOk; its skip text is what tells it from a finished one.
    if (!pick.skip.empty()) {
      report.skip = pick.skip;
      status.PrintLine("skipped: " + pick.skip);
    } else if (!pick.package) {
      Refuse(report, status, pick.refusal_status, pick.refusal_message);
    } else {
      UpdateRequest request;
      request.package = *pick.package;
      request.verify = !update->no_verify;
      request.backup = BackupPolicyOf(options);
      {
        DeviceConsole::Observer observer(console, {});
        report.result = RunFullUpdate(session, request, observer, cancel);
      }
      ShowEnd(status, report.result);
      // Closes an open bar, so a message about the backup starts on a line of its own.
      status.FinishLine();
      TellBackupFailed(report.result.backup);
      report.code = UpdateExitCode(report.result, report.model);
      // An untouched device still holds what before says, so it is not identified again and after
      // stays empty.
      if (reread && report.result.AnyTouched()) {
        // The identification after the write has a status of its own; the
        // job's end ("Ошибка соединения!!", say) is what the device's line
        // and its JSON must keep.
        const std::string ended = status.Text();
        {
          DeviceConsole::Observer observer(console, {false, txt::kCheckingVersion});
          report.after = IdentifyAfresh(session, observer);
        }
        if (status.Text() != ended) status.SetText(ended);
      }
    }
  }
  Json& json = report.json;
  Json& codes = report.codes;
  json["drive"] = report.drive;
  json["model"] = report.model;
  json["name"] = DisplayText(report.name);
  std::ostringstream text;
  if (report.updating) json["skipped"] = !report.skip.empty();
  // Skipped and refused devices also have updating set, so both are tested ahead of it; otherwise
  // they would be reported with an empty update result.
  if (!report.skip.empty()) {
    // Took no part: no result, and no failure either.
    json["reason"] = DisplayText(report.skip);
    // Null keeps both keys in the object for skipped devices too.
    codes["outcome"] = nullptr;
    codes["failure"] = nullptr;
    text << "Skipped:   " << report.skip << "\n";
  } else if (report.refused) {
    AddRefusalFields(json, report.refusal_status, report.refusal_message);
    AddRefusalCodes(codes, report.model, report.refusal_status, report.refusal_message);
    PrintRefusalText(text, report.refusal_status, report.refusal_message);
  } else if (report.updating) {
    AddResultFields(json, status, report.model, report.result);
    AddResultCodes(codes, status, report.model, report.result);
    PrintResultText(text, status, report.model, report.result);
  } else {
    // Identified only: it failed when the device did not give every block.
    codes["outcome"] = nullptr;
    codes["failure"] = report.identified
                           ? Json(nullptr)
                           : FailureJson(StableCode::kConnectionLost, txt::kConnectionError);
  }
  report.text = text.str();
  report.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return report;
}

int CombinedExitCode(const std::vector<int>& codes, bool access_denied) {
  // Tested first: with no codes the loop would leave all_nothing true and the result would be 2.
  if (codes.empty()) return access_denied ? kExitNoDeviceNoAccess : kExitNoDevice;
  bool all_nothing = true;
  // One failure decides the run: 2, 1, 0 gives 1. Without one, 2 needs every device to agree: 2, 2
  // gives 2, while 2, 0 gives 0.
  for (const int code : codes) {
    if (code == kExitFailure) return kExitFailure;
    all_nothing = all_nothing && code == kExitNothingToDo;
  }
  return all_nothing ? kExitNothingToDo : kExitOk;
}

std::string VersionsText(const DeviceIdentity& identity) {
  // The components the model has; an unknown model shows what it answered.
  const unsigned components =
      ModelFor(identity.nModel).components ? ModelFor(identity.nModel).components : kHasFirmware;
  std::string text;
  // Puts a comma before every entry but the first, as in "firmware v03.00, voice v02.10".
  const auto add = [&text](std::string_view name, const std::string& version) {
    text += (text.empty() ? "" : ", ") + std::string(name) + " " + version;
  };
  if (components & kHasFirmware) add("firmware", FormatVersion(identity.abFwVersion));
  if (components & kHasVoice) add("voice", FormatVersion(identity.abVoiceVersion));
  if (components & kHasDatabase) add("database", FormatDbVersion(identity.acDbVersion));
  if (components & kHasSignature) add("signature", FormatVersion(identity.abSigVersion));
  return text;
}

}  // namespace velmora::cli
