// velmora-cli restore: a backup written back to the connected device, part
// by part (firmware area, data memory, settings block), only the blocks that
// differ, with the update's block loop.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>

#include "cli/backup_options.h"
#include "cli/cli.h"
#include "cli/connect_device.h"
#include "cli/console_status.h"
#include "cli/interrupt.h"
#include "cli/json_output.h"
#include "cli/terminal_text.h"
#include "device/device_session.h"
#include "device/model_catalogue.h"
#include "device/result_codes.h"
#include "engine/restore.h"
#include "res/texts.h"
#include "versions/read_installed_versions.h"
#include "platform/language.h"

namespace velmora::cli {
namespace {

// An empty backup means that one has to be chosen by --label or by what the device holds. An empty
// only means every part the model has.
struct RestoreOptions {
  std::string backup;
  std::string only;
  bool force = false;
  bool wait = false;
};

// Ties a part's bit to its key, used by --only and in the JSON, and to its label in the text
// output.
struct PartName {
  RestorePart part;
  const char* key;
  const char* label;
};
// The order of the rows is the order of the report. A part without a row could not be named in
// --only and would be absent from the output. The labels are padded to one width, so the results
// line up.
constexpr PartName kPartNames[] = {{kRestoreFirmware, "firmware", "Firmware:  "},
                                   {kRestoreData, "data", "Data:      "},
                                   {kRestoreMenu, "menu", "Menu:      "}};

// Turns a list such as "firmware,menu" into the bits kRestoreFirmware | kRestoreMenu. Keys must
// match exactly, so "firmware, menu" with a blank is refused.
std::optional<unsigned> ParseOnly(const std::string& text) {
  // The model is not known yet, so this asks for everything. RunRestore narrows it to the model's
  // parts once the device is connected.
  if (text.empty()) return kRestoreAll;
  unsigned parts = 0;
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, ',')) {
    const auto* found = std::find_if(std::begin(kPartNames), std::end(kPartNames),
                                     [&](const PartName& p) { return item == p.key; });
    // One unknown key refuses the whole list. An empty item, as in "data,,menu", is refused in the
    // same way.
    if (found == std::end(kPartNames)) return std::nullopt;
    // Parts are combined as bits, so a key given twice counts once.
    parts |= found->part;
  }
  return parts == 0 ? std::nullopt : std::optional(parts);
}

// A name of the backups folder, or a folder given by its path (on Windows
// written with either slash, or as "C:name").
std::string BackupFolderOf(const GlobalOptions& options, const std::string& backup) {
#ifdef _WIN32
  const bool is_path = backup.find_first_of("/\\:") != std::string::npos;
#else
  const bool is_path = backup.find('/') != std::string::npos;
#endif
  // The name is appended directly, so BackupsFolder has to return a path that ends with a
  // separator.
  if (!is_path) return BackupsFolder(options.work_folder) + backup;
  return backup;
}

// One line about a backup, for the user to recognise it and name it.
std::string Describe(const BackupEntry& entry) {
  // The manifest is used without a test: callers must pass an entry that has one. RunRestore
  // checks this for a named backup.
  const BackupManifest& m = *entry.manifest;
  std::string text = TerminalText(entry.name) + ": taken " +
                     (m.created_utc.empty() ? std::string("(time unknown)") : m.created_utc) +
                     " (local " + TerminalText(m.created) + "), drive " + std::to_string(m.drive) +
                     ", job " + TerminalText(m.job);
  text += ", versions " + TerminalText(m.firmware_version);
  // The other versions are left out when empty and leave no gap: firmware 1.0, no voice and
  // database 3 give "1.0 / 3". The position in the line therefore does not tell which version is
  // meant.
  for (const std::string* v : {&m.voice_version, &m.database_version, &m.signature_version}) {
    if (!v->empty()) text += " / " + TerminalText(*v);
  }
  if (!m.label.empty()) text += ", label \"" + TerminalText(m.label) + "\"";
  text += m.Complete() ? ", complete" : ", incomplete";
  return text;
}

// The machine-readable form of the list ChooseOrExplain prints. "matches_device" stands for the
// star in the text, and both are found by looking up the entry's name in choice.matching.
Json CandidatesJson(const BackupChoice& choice) {
  Json out = Json::array();
  for (const auto& entry : choice.candidates) {
    const BackupManifest& m = *entry.manifest;
    Json row = Json::object();
    row["name"] = entry.name;
    row["created_utc"] = m.created_utc;
    row["created"] = m.created;
    row["drive"] = m.drive;
    row["job"] = m.job;
    row["label"] = TextOrNull(m.label);
    row["complete"] = m.Complete();
    row["matches_device"] = std::find(choice.matching.begin(), choice.matching.end(),
                                      entry.name) != choice.matching.end();
    out.push_back(std::move(row));
  }
  return out;
}

// The restore's JSON when nothing was written: the same keys as a result.
void PrintRefusalJson(const std::string& backup, const std::string& code,
                      const std::string& problem, const Json& candidates = nullptr) {
  Json json = Json::object();
  json["backup"] = TextOrNull(backup);
  json["backup_taken"] = nullptr;
  // Each part's key is present but null, so a reader finds the same keys whether or not the
  // restore ran.
  for (const PartName& p : kPartNames) json[p.key] = nullptr;
  json["written"] = Json::array();
  json["touched"] = Json::array();
  json["refused"] = code;
  json["problem"] = problem;
  // This key appears only when a list was passed. An empty list is still an array and not null, so
  // "no candidates" stays distinct from "not asked".
  if (!candidates.is_null()) json["candidates"] = candidates;
  json["outcome"] = CodeJson(StableCode::kRefused);
  json["results"] = Json::object();
  json["failure"] = FailureJson(StableCode::kRefused, problem);
  std::cout << JsonLine(json) << "\n";
}

// The text for one part's result. The three outcomes named here have fixed texts, and any other is
// described by its result code.
std::string PartText(const RestorePartResult& part) {
  switch (part.outcome) {
    case STEP_SAME: return std::string(txt::kSame);
    case STEP_UPDATED: return std::string(txt::kUpdated);
    case STEP_ABANDONED: return std::string(txt::kReconnectUsb);
    default: return std::string(ResultCodeText(part.code));
  }
}

// The stable word for each refusal in the JSON. A new refusal without a case of its own would be
// reported as "declined".
std::string RefusalCode(RestoreRefusal refusal) {
  switch (refusal) {
    case RestoreRefusal::kUnreadable: return "not_a_backup";
    case RestoreRefusal::kOtherModel: return "other_model";
    case RestoreRefusal::kTampered: return "tampered";
    case RestoreRefusal::kIncomplete: return "incomplete";
    case RestoreRefusal::kNoSuchPart: return "no_such_part";
    case RestoreRefusal::kBackupFailed: return "backup_failed";
    case RestoreRefusal::kDeclined:
    case RestoreRefusal::kNone: break;
  }
  return "declined";
}

// Builds the reason once and uses it for both the error output and the JSON, so the two agree. It
// must only be called when nothing was written, because the message says so.
int Refused(const GlobalOptions& options, const std::string& name, const RestoreResult& result) {
  std::ostringstream why;
  switch (result.refusal) {
    case RestoreRefusal::kUnreadable:
      why << "not a backup: " << TerminalText(result.detail);
      break;
    case RestoreRefusal::kOtherModel:
      why << "refused: " << result.detail;
      break;
    case RestoreRefusal::kTampered:
      why << "refused: files of the backup do not match the SHA-256 its manifest records ("
          << TerminalText(result.detail) << ")";
      break;
    case RestoreRefusal::kIncomplete:
      why << "refused: " << result.detail
          << " holds ranges the device did not give when the backup was taken; add "
             "--force to restore everything else";
      break;
    case RestoreRefusal::kNoSuchPart:
      why << "refused: the backup does not hold " << result.detail << " as this model needs it";
      break;
    case RestoreRefusal::kBackupFailed:
      why << "the backup of the device before the restore could not be written ("
          << result.detail << "); run with --no-backup to go on without one";
      break;
    case RestoreRefusal::kDeclined:
    case RestoreRefusal::kNone:
      why << "stopped";
      break;
  }
  std::cerr << "velmora-cli restore: " << why.str() << "; nothing was written to the device\n";
  // The code for scripts and the full sentence travel together, so a caller can branch on the
  // first and show the second.
  if (options.json) PrintRefusalJson(name, RefusalCode(result.refusal), why.str());
  return kExitFailure;
}

// No backup named: the one whose recorded state the device holds, or none.
std::optional<BackupEntry> ChooseOrExplain(const GlobalOptions& options, DeviceSession& session) {
  const BackupChoice choice =
      ChooseBackupToRestore(session, options.work_folder, options.label);
  // With a clear choice nothing is printed here. All that follows explains why there was none, and
  // ends without a backup.
  if (choice.chosen) return choice.chosen;
  std::ostringstream why;
  const int model = session.identity.nModel;
  // With a label, the question is how many backups carry it. Without one, it is how many record
  // the state the device holds now. In both cases none and several are told apart, since the user
  // has to act differently.
  if (!options.label.empty()) {
    why << (choice.matching.empty() ? "no backup of model " + std::to_string(model) +
                                          " taken before a write carries the label \"" +
                                          TerminalText(options.label) + "\""
                                    : "several backups of model " + std::to_string(model) +
                                          " carry the label \"" + TerminalText(options.label) +
                                          "\"");
  } else if (choice.matching.empty()) {
    why << "no backup of model " << model
        << " records what its job left on a device that holds what this device holds now; the "
           "program cannot tell which backup belongs to this device";
  } else {
    why << "the device holds what " << choice.matching.size()
        << " backups record their jobs left (devices of one model carry no serial number); the "
           "program cannot tell which one belongs to this device";
  }
  std::cerr << "velmora-cli restore: " << why.str() << ". Name the backup to restore:\n";
  // Without candidates the folder is named, so the user can spot a wrong work folder.
  if (choice.candidates.empty()) {
    std::cerr << "  (there is no backup of model " << model << " in "
              << TerminalText(options.work_folder) << ")\n";
  }
  for (const auto& entry : choice.candidates) {
    // A star marks the backups that matched. If two of five match, all five are listed and two of
    // them are starred.
    const bool matches = std::find(choice.matching.begin(), choice.matching.end(), entry.name) !=
                         choice.matching.end();
    std::cerr << (matches ? "* " : "  ") << Describe(entry) << "\n";
  }
  if (!choice.matching.empty()) {
    std::cerr << "(* the device holds what that backup's job left)\n";
  }
  std::cerr << "Nothing was written to the device.\n";
  // "ambiguous" is passed directly because no RestoreRefusal exists for this case: the restore job
  // was never started.
  if (options.json) PrintRefusalJson("", "ambiguous", why.str(), CandidatesJson(choice));
  return std::nullopt;
}

// The order matters: arguments are checked first, then a named backup, and only then is the device
// connected and read. The backup is chosen from what was read, and the last step before the report
// is the restore itself.
int RunRestore(const GlobalOptions& options, const RestoreOptions& restore) {
  auto parts = ParseOnly(restore.only);
  if (!parts) {
    std::cerr << "velmora-cli restore: --only takes firmware, data and menu, separated by commas\n";
    return kExitUsage;
  }
  // Both would select a backup and could disagree, so the pair is refused instead of giving one of
  // them priority.
  if (!restore.backup.empty() && !options.label.empty()) {
    std::cerr << "velmora-cli restore: name a backup or give --label, not both\n";
    return kExitUsage;
  }
  // A named backup that is none is refused before the device is read.
  if (!restore.backup.empty()) {
    const BackupEntry named = ReadBackup(BackupFolderOf(options, restore.backup));
    if (!named.manifest) {
      RestoreResult refused;
      refused.refusal = RestoreRefusal::kUnreadable;
      refused.detail = named.problem;
      return Refused(options, named.name, refused);
    }
  }
  const auto session = ConnectDevice(options, restore.wait);
  if (!session) return session.FailureCode();
  const int model = session->identity.nModel;
  // Without --only: the parts the model has.
  if (restore.only.empty()) *parts = RestorePartsOfModel(model);
  // Keeps the bits that were asked for but that this model lacks. After the line above this can
  // only be non-zero when --only was given: asking for data on a model without it leaves the data
  // bit set.
  if ((*parts & ~RestorePartsOfModel(model)) != 0) {
    std::cerr << "velmora-cli restore: model " << model << " has no data memory\n";
    return kExitUsage;
  }
  // One status display serves both the version check and the restore, so it is declared outside
  // their scopes and outlives both observers.
  ConsoleStatus status;
  {
    // What the device holds now: the backup is chosen by it and compared with it.
    ConsoleJobObserver observer(status, {false, txt::kCheckingVersion});
    ReadInstalledVersions(*session, observer);
    status.FinishLine();
  }
  std::string folder;
  std::string name;
  if (restore.backup.empty()) {
    const auto found = ChooseOrExplain(options, *session);
    // ChooseOrExplain has already told the user why, in text and in JSON.
    if (!found) return kExitFailure;
    folder = found->folder;
    name = found->name;
    // Flushed so that the backup's name is on the screen before the restore begins to show its
    // progress.
    if (!options.json) std::cout << "Backup:    " << Describe(*found) << "\n" << std::flush;
  } else {
    folder = BackupFolderOf(options, restore.backup);
    // The folder is read a second time, and the manifest may be gone by now. Describe needs one,
    // so without it only the name is printed.
    const BackupEntry named = ReadBackup(folder);
    name = named.name;
    if (!options.json) {
      std::cout << "Backup:    " << (named.manifest ? Describe(named) : TerminalText(name))
                << "\n"
                << std::flush;
    }
  }

  RestoreRequest request;
  request.backup_folder = folder;
  request.parts = *parts;
  request.force = restore.force;
  request.backup = BackupPolicyOf(options);
  // True only because ReadInstalledVersions has just run on this session. If that read is moved or
  // made optional, this value has to change with it.
  request.dumps_fresh = true;
  RestoreResult result;
  {
    ConsoleJobObserver observer(status, {false, txt::kCheckingVersion});
    CancelToken cancel;
    // The guard must last exactly as long as the job, which shares its token. The token comes
    // first so that it outlives the guard.
    WriteGuard guard(cancel);
    result = RestoreBackup(*session, request, observer, cancel);
    status.FinishLine();
  }
  // A refusal means that the device was not written, so the report on the parts below does not
  // apply.
  if (result.refusal != RestoreRefusal::kNone) return Refused(options, name, result);

  // A job that was abandoned or stopped is a failure even if each part it did reach ended well.
  bool failed = result.abandoned || result.stopped;
  bool all_same = true;
  Json written = Json::array(), touched = Json::array();
  ComponentCodes codes;
  std::string failure_text;  // the text of the first part that failed
  Json json = Json::object();
  json["backup"] = name;
  json["backup_taken"] = result.backup.made ? Json(result.backup.name) : Json(nullptr);
  for (const PartName& p : kPartNames) {
    // Goes through the table and not through result.parts, so the output order is fixed and parts
    // that did not run are noticed.
    const auto it = std::find_if(result.parts.begin(), result.parts.end(),
                                 [&](const RestorePartResult& r) { return r.part == p.part; });
    if (it == result.parts.end()) {
      json[p.key] = nullptr;
      // A part asked for that never ran: the job ended before it.
      if (*parts & p.part & RestorePartsOfModel(model)) {
        failed = true;
        // The part is listed with a code of its own, so "results" shows that it was asked for. A
        // part nobody asked for gets only the null above.
        codes.emplace_back(p.key, StableCode::kNotPresent);
      }
      continue;
    }
    const StableCode code = StableCodeOf(it->outcome, it->code);
    codes.emplace_back(p.key, code);
    // Only "same" and "updated" count as success. Any other outcome fails the whole command.
    const bool part_failed = it->outcome != STEP_SAME && it->outcome != STEP_UPDATED;
    failed = failed || part_failed;
    all_same = all_same && it->outcome == STEP_SAME;
    if (it->outcome == STEP_UPDATED) written.push_back(p.key);
    // Kept apart from "written": a part can have been touched and still have failed, and then it
    // appears only in this list.
    if (it->touched) touched.push_back(p.key);
    const std::string text = PartText(*it);
    // Only the first failure is kept, since later ones may merely follow from it.
    if (part_failed && failure_text.empty()) failure_text = text;
    json[p.key] = DisplayText(text);
    if (!options.json) {
      std::cout << p.label << Tr(text);
      if (it->blocks) std::cout << " (" << it->blocks << " blocks)";
      // Blocks that the backup could not supply were not restored, so their number is shown beside
      // the result.
      if (it->skipped) std::cout << ", " << it->skipped << " unread blocks left as they are";
      std::cout << "\n";
    }
  }
  if (options.json) {
    json["written"] = written;
    json["touched"] = touched;
    // One code for the whole run, worked out from the codes collected in the loop.
    const StableCode outcome = OverallCode(codes);
    json["outcome"] = CodeJson(outcome);
    json["results"] = ResultsJson(codes);
    // The text can be empty here when the run failed only because a part never ran.
    json["failure"] = failed ? FailureJson(FailureCode(outcome), failure_text) : Json(nullptr);
    std::cout << JsonLine(json) << "\n";
  }
  if (failed) return kExitFailure;
  // Reached only without a failure. Firmware "same" and menu "updated" give kExitOk; if no part
  // needed writing, the exit code says that there was nothing to do.
  return all_same ? kExitNothingToDo : kExitOk;
}

const VerbRegistration registration(82, [](CLI::App& app, GlobalOptions& options) {
  // Shared with the returned action for the same reason as in the other verbs: parsing fills these
  // fields after this function has returned.
  auto restore = std::make_shared<RestoreOptions>();
  auto* sub = app.add_subcommand(
      "restore",
      "Write a backup back to the device: the blocks of the firmware area, data memory and "
      "settings block that differ");
  sub->add_option("BACKUP", restore->backup,
                  "A backup's name (\"velmora-cli backups\") or folder; default: the one "
                  "backup of a write whose recorded result the device still holds (with "
                  "--label: the one backup carrying the label), else nothing is written and "
                  "the backups of the model are listed")
      ->check(NonEmpty());
  sub->add_option("--only", restore->only,
                  "Restore only these parts: firmware,data,menu (default: those the model has)")
      ->type_name("PARTS")
      ->check(NonEmpty());
  // Lifts only the refusal over unread ranges. The blocks concerned are skipped and counted in the
  // report.
  sub->add_flag("--force", restore->force,
                "Restore a backup with unread ranges; those blocks are left as the device holds "
                "them");
  sub->add_flag("--wait", restore->wait, "Wait until a device answers");
  return [&options, restore] { return RunRestore(options, *restore); };
});

}  // namespace
}  // namespace velmora::cli
