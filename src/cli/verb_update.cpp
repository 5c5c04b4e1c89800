// velmora-cli update: the full update of the window's upload button, from a
// package file or from the vendor server, reported component by component.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "cli/backup_options.h"
#include "cli/cli.h"
#include "cli/connect_device.h"
#include "cli/console_status.h"
#include "cli/interrupt.h"
#include "cli/json_output.h"
#include "cli/terminal_text.h"
#include "cli/update_verb.h"
#include "device/device_session.h"
#include "device/model_catalogue.h"
#include "engine/full_update.h"
#include "packages/local_package.h"
#include "packages/package_versions.h"
#include "packages/server_download.h"
#include "packages/server_version.h"
#include "packages/staging_folder.h"
#include "res/engine_texts.h"
#include "res/texts.h"
#include "versions/read_installed_versions.h"
#include "platform/language.h"

namespace velmora::cli {
namespace {

// Brings one device in line with a package, or just compares the two, and reports the result per
// component. RunUpdate leads the way: it checks the source, connects, reads the installed
// versions, obtains a package from disk or server, then hands a request to DryRun or
// RunFullUpdate. ConsoleStatus collects the texts along the way, and ShowEnd must settle them
// before the report reads them. Exit code, text and JSON all start from the same rows of
// ComponentsOfModel, so they agree on which components count. The functions outside the unnamed
// namespaces are open to other verbs.
struct ComponentRow {
  const char* key;
  Component component;
  StepOutcome outcome;
};

// A step the model lacks gets no row, so it can't count as a failure in ExitCodeOf. The rows stay
// in the order firmware, voice, database, signature, which is also the order of the printed text.
std::vector<ComponentRow> ComponentsOfModel(int model, const UpdateResult& s) {
  std::vector<ComponentRow> rows;
  if (HasFirmwareStep(model))
    rows.push_back({"firmware", Component::kFirmware, s.Report(Component::kFirmware).outcome});
  if (HasVoiceStep(model))
    rows.push_back({"voice", Component::kVoice, s.Report(Component::kVoice).outcome});
  if (HasDatabaseStep(model)) {
    rows.push_back({"database", Component::kDatabase, s.Report(Component::kDatabase).outcome});
  }
  if (HasSignatureStep(model)) {
    rows.push_back({"signature", Component::kSignature, s.Report(Component::kSignature).outcome});
  }
  return rows;
}

// Success needs every row to have run and to end as same or updated. Firmware same and database
// updated gives kExitOk; both same gives kExitNothingToDo; one that did not run gives kExitFailure
// whatever the others did. With no rows at all, all_same stays true.
int ExitCodeOf(const UpdateResult& result, const std::vector<ComponentRow>& rows) {
  if (result.refused || result.abandoned) return kExitFailure;
  bool all_same = true;
  for (const auto& row : rows) {
    if (!result.Report(row.component).ran) return kExitFailure;
    if (row.outcome != STEP_SAME && row.outcome != STEP_UPDATED) return kExitFailure;
    all_same = all_same && row.outcome == STEP_SAME;
  }
  return all_same ? kExitNothingToDo : kExitOk;
}

}  // namespace

// Builds the rows afresh from the result, so callers that hold only a model and a result get the
// same code that RunUpdate returns.
int UpdateExitCode(const UpdateResult& result, int model) {
  return ExitCodeOf(result, ComponentsOfModel(model, result));
}

// All four component keys are written for every model, so the JSON keeps one shape. Null stands
// for a component the model lacks as well as for one that did not run.
void AddResultFields(Json& json, const ConsoleStatus& status, int model,
                     const UpdateResult& result) {
  const auto rows = ComponentsOfModel(model, result);
  Json written = Json::array();
  Json touched = Json::array();
  for (const char* key : {"firmware", "voice", "database", "signature"}) {
    const ComponentRow* row = nullptr;
    // Keeps the earlier match unless this key is equal, so row ends as the matching entry or null.
    // The string_view makes this a comparison of characters, not of pointers. The reference in the
    // loop matters: row must point into rows, not at a copy that dies with each turn.
    for (const auto& r : rows) row = std::string_view(r.key) == key ? &r : row;
    json[key] = row && result.Report(row->component).ran
                    ? DisplayText(status.Field(row->component))
                    : Json(nullptr);
    // Written: every block read back equal. Touched: blocks were sent, so
    // the device may differ from what it held even where the write failed.
    if (row && result.Report(row->component).ReadBackEqual()) written.push_back(key);
    if (row && result.Report(row->component).touched) touched.push_back(key);
  }
  const std::string message = status.Message();
  json["status"] = DisplayText(status.Text());
  json["message"] = message.empty() ? Json(nullptr) : DisplayText(message);
  json["written"] = written;
  json["touched"] = touched;
}

// The failure object is present exactly when UpdateExitCode gives kExitFailure, so the JSON can't
// contradict the exit code. In the other cases the key is still there, as null.
void AddResultCodes(Json& json, const ConsoleStatus& status, int model,
                    const UpdateResult& result) {
  const StableCode outcome = JobOutcome(model, result);
  json["outcome"] = CodeJson(outcome);
  json["results"] = ResultsJson(StableResults(model, result));
  if (UpdateExitCode(result, model) == kExitFailure) {
    // What the status line says of the failure, else the message shown.
    const std::string text = status.Text();
    json["failure"] = FailureJson(FailureCode(outcome), text.empty() ? status.Message() : text);
  } else {
    json["failure"] = nullptr;
  }
  json["device_error"] = DeviceErrorJson(result.DeviceError());
}

// Components that did not run are left out here, where the JSON shows them as null. The device's
// own error, if there is one, comes last.
void PrintResultText(std::ostream& out, const ConsoleStatus& status, int model,
                     const UpdateResult& result) {
  for (const auto& row : ComponentsOfModel(model, result)) {
    if (result.Report(row.component).ran) {
      out << FieldLabel(row.component) << Tr(status.Field(row.component)) << "\n";
    }
  }
  PrintRefusalText(out, status.Text(), status.Message());
  if (const auto said = result.DeviceError()) out << DeviceErrorLine(*said) << "\n";
}

// Writes the same keys as AddResultFields for a job that never started: no component has a text,
// and nothing was written or touched.
void AddRefusalFields(Json& json, std::string_view status, std::string_view message) {
  for (const char* key : {"firmware", "voice", "database", "signature"}) json[key] = nullptr;
  json["status"] = DisplayText(status);
  json["message"] = message.empty() ? Json(nullptr) : DisplayText(message);
  json["written"] = Json::array();
  json["touched"] = Json::array();
}

// There is no engine result at this point, so one is made with only the refused mark set.
// StableResults can then build the per-component results the same way as after a real job. The
// failure text is the status, or the message when the status is empty.
void AddRefusalCodes(Json& json, int model, std::string_view status, std::string_view message) {
  UpdateResult refused;
  refused.refused = true;
  json["outcome"] = CodeJson(StableCode::kRefused);
  json["results"] = ResultsJson(StableResults(model, refused));
  json["failure"] = FailureJson(StableCode::kRefused, status.empty() ? message : status);
  json["device_error"] = nullptr;  // refused before any command
}

// Either text may be empty and then gets no line; with both empty nothing is printed.
void PrintRefusalText(std::ostream& out, std::string_view status, std::string_view message) {
  if (!status.empty()) out << "Status:    " << Tr(status) << "\n";
  if (!message.empty()) out << "Message:   " << Tr(message) << "\n";
}

namespace {

void Report(const GlobalOptions& options, const ConsoleStatus& status, int model,
            const UpdateResult& result) {
  if (options.json) {
    Json json = Json::object();
    AddResultFields(json, status, model, result);
    AddResultCodes(json, status, model, result);
    std::cout << JsonLine(json) << "\n";
    return;
  }
  PrintResultText(std::cout, status, model, result);
}

// Prints the refusal on standard output in the chosen form and returns kExitFailure, which DryRun
// passes straight on. The two package functions ignore the code and return nullopt instead. Their
// more exact reason goes to standard error, so it never mixes with the JSON line.
int Refuse(const GlobalOptions& options, int model, std::string_view status,
           std::string_view message = {}) {
  if (options.json) {
    Json json = Json::object();
    AddRefusalFields(json, status, message);
    AddRefusalCodes(json, model, status, message);
    std::cout << JsonLine(json) << "\n";
  } else {
    PrintRefusalText(std::cout, status, message);
  }
  return kExitFailure;
}

// Accepts the package as "Открыть" would; nothing, with the reason printed.
std::optional<PackageChoice> AcceptLocalPackage(const GlobalOptions& options, int model,
                                                const std::string& file) {
  const PackageCheck check = CheckPackageFile(model, file);
  if (!check.accepted) {
    // An empty pattern means there is no file name to suggest, so the user is told that the model
    // takes no files.
    const std::string pattern = FullPackagePattern(model);
    if (pattern.empty()) {
      std::cerr << "velmora-cli: this model takes no package files\n";
    } else {
      std::cerr << "velmora-cli: expected a file named " << pattern << "\n";
    }
    Refuse(options, model, txt::kPackageNotFound);
    return std::nullopt;
  }
  PackageChoice package;
  package.path = check.path;
  package.fw_field = ReadPackageVersions(model, check.name).firmware_chars;
  return package;
}

std::optional<PackageChoice> AcceptServerPackage(const GlobalOptions& options,
                                                 const UpdateOptions& update, ConsoleStatus& status,
                                                 int model, int voice) {
  // Tested before the request is built, so a model without server packages costs no network
  // traffic.
  if (!OffersServerDownload(model)) {
    std::cerr << "velmora-cli: the server offers no packages for this model\n";
    Refuse(options, model, "");
    return std::nullopt;
  }
  ServerRequest request;
  request.model = model;
  // The voice has already been through ChooseVoice, so a negative "not given" value does not get
  // this far.
  request.voice_item_data = voice;
  request.base = ServerBase(options.settings, update.server_host);
  request.work_folder = options.work_folder;
  request.options = ServerHttpOptions();
  const ServerPackage downloaded = DownloadServerPackage(request);
  // Anything but kStaged counts as a failed download. No package leaves this function without a
  // staged file behind it.
  if (downloaded.status != ServerFetchStatus::kStaged) {
    // Why, once; then what the window says in its message box.
    std::cerr << "velmora-cli: the server download failed: " << TerminalText(downloaded.problem)
              << "\n";
    Refuse(options, model, "", txt::kUpdateManually);
    return std::nullopt;
  }
  // Filled like the local package, plus the staging folder, which travels with the package so that
  // whoever uses it last can remove it. DryRun does so itself.
  PackageChoice package;
  package.path = downloaded.package_path;
  package.fw_field = ReadPackageVersions(model, downloaded.package_name).firmware_chars;
  package.staging_folder = downloaded.staging_folder;
  return package;
}

}  // namespace

// Bit n of voice_variants stands for variant n. With 20 (bits 2 and 4) a negative choice becomes
// 2, while a choice of 3 is refused and the message lists 2 and 4. A choice that isn't negative
// must lie in 0-4, since it is used as a shift; the option's range check sees to that.
bool ChooseVoice(int model, int* voice) {
  const unsigned offered = ModelFor(model).voice_variants;
  if (*voice < 0) {
    for (int index = 0; index < 5 && *voice < 0; ++index) {
      if (offered & (1u << index)) *voice = index;
    }
    if (*voice < 0) *voice = 0;  // no variants: the download is refused later
    return true;
  }
  // A model without variants lets any number through, as above, because the list in the message
  // would be empty.
  if (offered == 0 || (offered & (1u << *voice))) return true;
  std::string list;
  for (int index = 0; index < 5; ++index) {
    if (!(offered & (1u << index))) continue;
    list += (list.empty() ? "" : ", ") + std::to_string(index) + " (" +
            std::string(Tr(txt::kVoiceVariants[index])) + ")";
  }
  std::cerr << "velmora-cli update: model " << model << " offers no voice variant " << *voice
            << "; it offers " << list << "\n";
  return false;
}

// The order of the tests is the order of precedence: a refusal hides everything else, an abandoned
// job adds no text, and a stop is shown before any failure text. Call it before the status is
// reported, since the report reads the text and message set here.
void ShowEnd(ConsoleStatus& status, const UpdateResult& result) {
  if (result.refused) {
    status.SetPos(0);
    status.SetText(result.failure);
    return;
  }
  if (result.abandoned) return;
  if (result.stopped) {
    status.SetText(txt::kJobStopped);
    return;
  }
  // Nothing was written, so the progress bar must not stay at a value that suggests it was.
  if (!result.AnyWrote()) status.SetPos(0);
  if (!result.failure.empty()) {
    status.SetText(result.failure);
    return;
  }
  // The window's message: the firmware's, or without it the database's, and
  // none beside a failure.
  if (result.AnyFailed()) return;
  if (result.Report(Component::kFirmware).ReadBackEqual()) {
    status.ShowMessage(txt::kFirmwareUpdated, txt::kMainCaption);
  } else if (result.Report(Component::kDatabase).ReadBackEqual()) {
    status.ShowMessage(txt::kDatabaseUpdated, txt::kMainCaption);
  }
}

namespace {

// Pads to eight digits and grows for larger values: 4096 gives 0x00001000. The longest result, 0x
// with sixteen digits and the closing zero, takes 19 of the 24 characters.
std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
  return text;
}

// The comparison alone: per component Same, or where it would be written.
int DryRun(const GlobalOptions& options, DeviceSession& session, const UpdateRequest& request) {
  const PreviewResult preview = PreviewFullUpdate(session, request);
  // Removed here, ahead of every return below, because the comparison was the last use of the
  // downloaded files. The engine that would otherwise use them is not called in a dry run.
  RemoveStagingFolder(request.package.staging_folder);
  if (preview.refused) {
    return Refuse(options, session.identity.nModel, PackageProblemText(preview.problem));
  }
  bool any = false;
  bool refused = false;
  Json json = Json::object();
  json["dry_run"] = true;
  for (const auto& c : preview.components) {
    const char* key = c.component == Component::kFirmware   ? "firmware"
                      : c.component == Component::kVoice    ? "voice"
                      : c.component == Component::kDatabase ? "database"
                                                            : "signature";
    any = any || c.would_write;
    // Kept apart from any: one refused component makes the whole run fail, even if others could be
    // written. The loop still goes on, so the user sees every component.
    refused = refused || c.refused;
    std::string text;
    if (c.refused) {
      text = std::string(txt::kFileOpenError);
    } else if (!c.would_write) {
      text = std::string(txt::kSame);
    } else {
      // c.end is one past the last byte, so the text shows end - 1. A first of 0x1000 and an end
      // of 0x1200 print as 0x00001000-0x000011FF with 512 bytes. The differing count may be
      // smaller than the range.
      text = "would be written: " + Hex(c.first) + "-" + Hex(c.end - 1) + " (" +
             std::to_string(c.end - c.first) + " bytes, " + std::to_string(c.differing) +
             " of them differ)";
    }
    if (options.json) {
      Json row = Json::object();
      row["write"] = c.would_write;
      if (c.would_write) {
        // The numbers go out as they are, so end is exclusive here although the text form shows
        // the last byte.
        row["first"] = c.first;
        row["end"] = c.end;
        row["differing"] = c.differing;
      }
      if (c.refused) row["problem"] = DisplayText(text);
      json[key] = row;
    } else {
      std::cout << FieldLabel(c.component) << Tr(text) << "\n";
    }
  }
  if (options.json) {
    json["failure"] = refused ? FailureJson(StableCode::kRefused, txt::kFileOpenError) : Json(nullptr);
    std::cout << JsonLine(json) << "\n";
  }
  if (refused) return kExitFailure;
  return any ? kExitOk : kExitNothingToDo;
}

}  // namespace

bool CheckUpdateSource(const GlobalOptions& options, const UpdateOptions& update,
                       std::string_view verb) {
  // Equal sides mean that both sources were given or neither was. Server with a package compares
  // true with true, no source at all compares false with false, and both are turned away.
  if (update.server == !update.package.empty()) {
    std::cerr << "velmora-cli " << verb << ": give either PACKAGE.bin or --server\n";
    return false;
  }
  if (!update.server_host.empty() && !IsValidServerHost(update.server_host)) {
    std::cerr << "velmora-cli " << verb << ": not a host name: " << update.server_host << "\n";
    return false;
  }
  // A host on the command line replaces the one in the settings, so only a problem with the scheme
  // still counts. Without it the settings must be usable as a whole.
  const std::string problem = update.server_host.empty() ? options.settings.ServerProblem()
                                                         : options.settings.scheme_problem;
  // Faulty server settings stop only a run that uses the server; an update from a local file goes
  // ahead.
  if (update.server && !problem.empty()) {
    std::cerr << "velmora-cli " << verb << ": " << problem
              << "; mend the file or give --server-host\n";
    return false;
  }
  return true;
}

namespace {

// Usage errors are found before the device is opened, except the voice, which can be judged only
// once the model is known. From there each step needs the one before: the model picks the package,
// and the package makes the request.
int RunUpdate(const GlobalOptions& options, const UpdateOptions& update) {
  if (!CheckUpdateSource(options, update, "update")) return kExitUsage;
  if (update.all) return RunUpdateAll(options, update);
  const auto session = ConnectDevice(options, false);
  if (!session) return session.FailureCode();
  const int model = session->identity.nModel;
  int voice = update.voice;
  // Works on the local copy, as the options are const and the chosen variant depends on this
  // device's model.
  if (update.server && !ChooseVoice(model, &voice)) return kExitUsage;

  ConsoleStatus status;
  {
    // The observer gets a block of its own, so it is gone before the package is fetched and before
    // a second one is attached to the same status.
    ConsoleJobObserver observer(status, {false, txt::kCheckingVersion});
    ReadInstalledVersions(*session, observer);
  }
  const auto package = update.server ? AcceptServerPackage(options, update, status, model, voice)
                                     : AcceptLocalPackage(options, model, update.package);
  if (!package) return kExitFailure;

  UpdateRequest request;
  request.package = *package;
  request.verify = !update.no_verify;
  // Leaves before the backup policy is set and before RunFullUpdate, which is what keeps a dry run
  // from writing or taking a backup.
  if (update.dry_run) return DryRun(options, *session, request);
  request.backup = BackupPolicyOf(options);
  UpdateResult result;
  {
    ConsoleJobObserver observer(status, {});
    // Declared before the guard, which refers to it; destruction runs the other way round, so the
    // guard goes first. Both end with this block, before the result is shown.
    CancelToken cancel;
    WriteGuard guard(cancel);
    result = RunFullUpdate(*session, request, observer, cancel);
  }
  // ShowEnd sets the final text, then FinishLine closes the live line, and only then may other
  // output follow. Report comes last because it reads the status that ShowEnd left.
  ShowEnd(status, result);
  status.FinishLine();
  TellBackupFailed(result.backup);
  Report(options, status, model, result);
  return ExitCodeOf(result, ComponentsOfModel(model, result));
}

const VerbRegistration registration(40, [](CLI::App& app, GlobalOptions& options) {
  // Shared between the parser, which fills it after this function returns, and the returned
  // lambda, which reads it. The options are held by reference and must outlive both.
  auto update = std::make_shared<UpdateOptions>();
  auto* sub = app.add_subcommand(
      "update",
      "Bring the device's firmware, voice pack, database and signature block in line "
      "with a package, writing only what differs, every block read back");
  sub->add_flag("--all", update->all,
                "Update every device that answers, each in its own session at the same time "
                "(files of each in drive-N/ of the work folder when several take part)");
  sub->add_option("PACKAGE", update->package,
                  "The package file; its name must match the model's pattern");
  sub->add_flag("--dry-run", update->dry_run,
                "Compare only: print per component Same or the range that would be written; "
                "write nothing and take no backup (exit 0: something would be written, 2: "
                "nothing would)");
  sub->add_flag("--no-verify", update->no_verify,
                "Skip the whole-range read-back after each component (blocks are still read back)");
  auto* server = sub->add_flag("--server", update->server,
                               "Download the newest package of the model from the vendor server");
  // The range check protects the shift in ChooseVoice, and needs(server) rejects the option while
  // parsing if --server is absent.
  sub->add_option("--voice", update->voice,
                  "Voice variant of the server package (0-4; default: the model's first)")
      ->check(CLI::Range(0, 4))
      ->needs(server);
  sub->add_option("--server-host", update->server_host, "Server host for this run: HOST[:PORT]")
      ->check(NonEmpty())
      ->needs(server);
  return [&options, update] { return RunUpdate(options, *update); };
});

}  // namespace
}  // namespace velmora::cli
