#include "cli/device_job.h"

#include "cli/json_output.h"
#include "cli/terminal_text.h"

#include <chrono>
#include <iostream>
#include <sstream>

#include "cli/backup_options.h"
#include "device/model_catalogue.h"
#include "device/scsi_device.h"
#include "packages/local_package.h"
#include "packages/package_versions.h"
#include "packages/server_download.h"
#include "packages/server_version.h"
#include "packages/staging_folder.h"
#include "res/texts.h"
#include "versions/read_installed_versions.h"

namespace velmora::cli {

RunPackages::RunPackages(const GlobalOptions& options, const UpdateOptions& update)
    : options_(options), update_(update) {}

RunPackages::~RunPackages() { RemoveStagingFolder(staging_root_); }

RunPackages::Pick RunPackages::For(int model) {
  std::lock_guard lock(mutex_);
  auto it = picks_.find(model);
  if (it != picks_.end()) return it->second;
  Pick pick;
  if (!update_.server) {
    const PackageCheck check = CheckPackageFile(model, update_.package);
    if (!check.accepted) {
      pick.skip = "package is for another model";
    } else {
      PackageChoice package;
      package.path = check.path;
      package.fw_field = ReadPackageVersions(model, check.name).firmware_chars;
      pick.package = package;
    }
  } else {
    pick = Download(model);
  }
  picks_[model] = pick;
  return pick;
}

RunPackages::Pick RunPackages::Download(int model) {
  Pick pick;
  if (!OffersServerDownload(model)) {
    pick.skip = "the server offers no packages for this model";
    return pick;
  }
  int voice = update_.voice;
  if (!ChooseVoice(model, &voice)) {
    pick.refusal_status = "no such voice variant for this model";
    return pick;
  }
  if (staging_root_.empty()) {
    staging_root_ = MakeStagingFolderAt(StagingFolderPath(options_.work_folder));
  }
  if (staging_root_.empty()) {
    std::cerr << "velmora-cli: no staging folder could be made in the work folder\n";
    pick.refusal_message = std::string(txt::kUpdateManually);
    return pick;
  }
  ServerRequest request;
  request.model = model;
  request.voice_item_data = voice;
  request.base = ServerBase(options_.settings, update_.server_host);
  request.work_folder = options_.work_folder;
  request.options = ServerHttpOptions();
  request.staging_base = staging_root_ + "/" + std::to_string(model);
  const ServerPackage downloaded = DownloadServerPackage(request);
  if (downloaded.status != ServerFetchStatus::kStaged) {
    // Why, once for the run; each device then says what the window would.
    std::cerr << "velmora-cli: the server download for model " << model
              << " failed: " << TerminalText(downloaded.problem) << "\n";
    pick.refusal_status = std::string(downloaded.status == ServerFetchStatus::kNoPackage
                                          ? txt::kPackageNotFound
                                          : txt::kConnectionError);
    pick.refusal_message = std::string(txt::kUpdateManually);
    return pick;
  }
  PackageChoice package;
  package.path = downloaded.package_path;
  package.fw_field = ReadPackageVersions(model, downloaded.package_name).firmware_chars;
  // Shared by every device of the model: the run removes it, not the job.
  package.staging_folder.clear();
  pick.package = package;
  return pick;
}

namespace {

std::optional<DeviceIdentity> IdentifyAfresh(DeviceSession& session, JobObserver& observer) {
  if (!IdentifyDeviceAgain(session, observer)) return std::nullopt;
  return session.identity;
}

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

DeviceReport RunDeviceJob(const GlobalOptions& options, const UpdateOptions* update,
                          RunPackages* packages, DeviceSession& session, DeviceBoard& board,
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
  report.before = session.identity;
  report.identified = IncompleteDumpRanges(session).empty();
  if (!update) {
    report.code = report.identified ? kExitOk : kExitFailure;
  } else {
    const RunPackages::Pick pick = packages->For(report.model);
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
      status.FinishLine();
      TellBackupFailed(report.result.backup);
      report.code = UpdateExitCode(report.result, report.model);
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
  if (!report.skip.empty()) {
    // Took no part: no result, and no failure either.
    json["reason"] = DisplayText(report.skip);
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
  if (codes.empty()) return access_denied ? kExitNoDeviceNoAccess : kExitNoDevice;
  bool all_nothing = true;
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
