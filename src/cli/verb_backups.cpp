// velmora-cli backups: the backups taken before the jobs that wrote to a
// device, newest first. Also the policy every writing verb takes them by.
#include <iostream>

#include "cli/backup_options.h"
#include "cli/connect_device.h"
#include "cli/json_output.h"
#include "cli/terminal_text.h"
#include "device/result_codes.h"
#include "platform/language.h"
#include "res/texts.h"

namespace velmora::cli {

// Says what is wrong with the backup setting but still returns a policy. --no-backup wins over the
// setting: with backup_keep at 5 it still gives keep 0.
BackupPolicy BackupPolicyOf(const GlobalOptions& options) {
  BackupPolicy policy;
  if (!options.settings.backup_problem.empty()) {
    std::cerr << "velmora-cli: " << options.settings.backup_problem << "\n";
  }
  policy.keep = options.no_backup ? 0 : options.settings.backup_keep;
  policy.label = options.label;
  return policy;
}

void TellBackupFailed(const BackupMade& made) {
  // An empty problem means no write error to report. The erase verb reads the same case as the
  // user's choice not to go on.
  if (made.problem.empty()) return;
  std::cerr << "velmora-cli: the backup could not be written (" << made.problem
            << "); nothing was written to the device. Free space in the work folder, or run "
               "with --no-backup to go on without one\n";
}

namespace {

// Joins the versions the manifest has, firmware first, and leaves out empty ones: firmware "1.2",
// no voice and database "7" give "1.2 / 7". The joined text is cleaned once at the end, since it
// comes from a file.
std::string VersionsText(const BackupManifest& m) {
  std::string text = m.firmware_version;
  for (const std::string* v : {&m.voice_version, &m.database_version, &m.signature_version}) {
    if (!v->empty()) text += " / " + *v;
  }
  return TerminalText(text);
}

// How the backup's job stands: running, interrupted (it never ended, and
// nobody holds it), or ended with its outcome.
std::string StateCode(const BackupEntry& e) {
  // The caller must have checked that the entry has a manifest; this reads it without a test.
  const BackupManifest& m = *e.manifest;
  // For these older manifests the ended and running marks are not consulted at all.
  if (m.format < 2) return "unknown";
  if (m.ended) return "ended";
  return e.running ? "running" : "interrupted";
}

// The text column's version of the state. "unknown" and "ended" both fall through to the recorded
// outcome, and a dash stands where none was recorded.
std::string ResultText(const BackupEntry& e) {
  const BackupManifest& m = *e.manifest;
  const std::string state = StateCode(e);
  if (state == "running") return "running";
  if (state == "interrupted") return "interrupted";
  if (!m.outcome) return "-";
  return std::string(Tr(StableCodeText(*m.outcome)));
}

// The code of a version the manifest records: the backup stores the text the
// window showed, "Ошибка соединения!!" where the device gave no version.
Json RecordedVersionCode(const std::string& text) {
  if (text.empty()) return std::string(kVersionNotPresent);
  // The comparison is exact, so the stored text must be the untranslated one; a translated text
  // would count as a version that was read.
  return std::string(text == txt::kConnectionError ? kVersionUnknown : kVersionRead);
}

// Builds one of two shapes. An entry without a readable manifest gets "backup": false with its
// problem and returns early, before the manifest is used; a real backup has no "backup" key.
Json BackupJson(const BackupEntry& e) {
  Json row = Json::object();
  row["name"] = e.name;
  if (!e.manifest) {
    row["backup"] = false;
    row["problem"] = e.problem;
    row["folder"] = e.folder;
    return row;
  }
  const BackupManifest& m = *e.manifest;
  Json versions = Json::object();
  Json version_codes = Json::object();
  // Pairs each key with its field, so that "versions" and "version_codes" always carry the same
  // four keys.
  const std::pair<const char*, const std::string*> fields[] = {{"firmware", &m.firmware_version},
                                                               {"voice", &m.voice_version},
                                                               {"database", &m.database_version},
                                                               {"signature", &m.signature_version}};
  for (const auto& [key, value] : fields) {
    versions[key] = TextOrNull(*value);
    version_codes[key] = RecordedVersionCode(*value);
  }
  row["model"] = m.model;
  row["model_name"] = m.model_name;
  row["drive"] = m.drive;
  row["versions"] = std::move(versions);
  row["created"] = m.created;
  row["job"] = m.job;
  row["complete"] = m.Complete();
  row["folder"] = e.folder;
  row["created_utc"] = TextOrNull(m.created_utc);
  row["sequence"] = m.sequence;
  row["label"] = TextOrNull(m.label);
  row["state"] = StateCode(e);
  // Null as long as the manifest records no outcome, for example while the job is running.
  row["outcome"] = m.outcome ? CodeJson(*m.outcome) : Json(nullptr);
  row["results"] = ResultsJson(m.results);
  row["version_codes"] = std::move(version_codes);
  return row;
}

// Lists the entries in the order ListBackups gives them, without sorting here. An empty list and
// unreadable entries are not failures: the exit code is kExitOk in each case.
int RunBackups(const GlobalOptions& options) {
  const auto entries = ListBackups(options.work_folder);
  if (options.json) {
    Json out = Json::array();
    for (const auto& e : entries) out.push_back(BackupJson(e));
    std::cout << JsonLine(out) << "\n";
    return kExitOk;
  }
  if (entries.empty()) {
    std::cout << "No backups in " << TerminalText(BackupsFolder(options.work_folder)) << "\n";
    return kExitOk;
  }
  // These widths must match those in the rows below, or the columns no longer line up. Versions
  // comes last because its length varies, so it needs no padding.
  std::cout << PadRight("Name", 44) << PadRight("Model", 7) << PadRight("Taken (UTC)", 26)
            << PadRight("Job", 9) << PadRight("Result", 22) << PadRight("Complete", 10)
            << PadRight("Label", 16) << "Versions\n";
  for (const auto& e : entries) {
    if (!e.manifest) {
      std::cout << PadRight(TerminalText(e.name), 44) << "not a backup: " << TerminalText(e.problem)
                << "\n";
      continue;
    }
    const BackupManifest& m = *e.manifest;
    // Without a UTC time the manifest's other time is shown and marked as local, as the column
    // heading promises UTC.
    const std::string taken =
        m.created_utc.empty() ? TerminalText(m.created) + " (local)" : TerminalText(m.created_utc);
    std::cout << PadRight(TerminalText(e.name), 44) << PadRight(std::to_string(m.model), 7)
              << PadRight(taken, 26) << PadRight(TerminalText(m.job), 9)
              << PadRight(ResultText(e), 22) << PadRight(m.Complete() ? "yes" : "no", 10)
              << PadRight(m.label.empty() ? "-" : TerminalText(m.label), 16) << VersionsText(m)
              << "\n";
  }
  return kExitOk;
}

const VerbRegistration registration(85, [](CLI::App& app, GlobalOptions& options) {
  app.add_subcommand("backups",
                     "List the backups taken before jobs wrote to a device, newest first");
  // Holds options by reference, so the verb sees values filled in after this registration. The
  // options must outlive the returned function.
  return [&options] { return RunBackups(options); };
});

}  // namespace
}  // namespace velmora::cli
