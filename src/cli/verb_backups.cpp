// velmora-cli backups: the backups taken before the jobs that wrote to a
// device, newest first. Also the policy every writing verb takes them by.
#include <iostream>

#include "cli/backup_options.h"
#include "cli/connect_device.h"
#include "cli/json.h"
#include "device/result_codes.h"
#include "platform/language.h"

namespace velmora::cli {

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
  if (made.problem.empty()) return;
  std::cerr << "velmora-cli: the backup could not be written (" << made.problem
            << "); nothing was written to the device. Free space in the work folder, or run "
               "with --no-backup to go on without one\n";
}

namespace {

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
  const BackupManifest& m = *e.manifest;
  if (m.format < 2) return "unknown";
  if (m.ended) return "ended";
  return e.running ? "running" : "interrupted";
}

std::string ResultText(const BackupEntry& e) {
  const BackupManifest& m = *e.manifest;
  const std::string state = StateCode(e);
  if (state == "running") return "running";
  if (state == "interrupted") return "interrupted";
  if (!m.outcome) return "-";
  return std::string(Tr(StableCodeText(*m.outcome)));
}

int RunBackups(const GlobalOptions& options) {
  const auto entries = ListBackups(options.work_folder);
  if (options.json) {
    std::string out = "[";
    for (const auto& e : entries) {
      JsonObject row;
      row.AddRaw("name", JsonString(e.name));
      if (e.manifest) {
        const BackupManifest& m = *e.manifest;
        JsonObject versions;
        auto add = [&versions](const char* key, const std::string& value) {
          versions.AddRaw(key, value.empty() ? "null" : JsonString(value));
        };
        add("firmware", m.firmware_version);
        add("voice", m.voice_version);
        add("database", m.database_version);
        add("signature", m.signature_version);
        JsonObject results;
        for (const auto& [key, code] : m.results) {
          results.AddRaw(key, JsonString(StableCodeName(code)));
        }
        row.Add("model", m.model)
            .AddRaw("model_name", JsonString(m.model_name))
            .Add("drive", m.drive)
            .AddRaw("versions", versions.Str())
            .AddRaw("created", JsonString(m.created))
            .AddRaw("job", JsonString(m.job))
            .Add("complete", m.Complete())
            .AddRaw("folder", JsonString(e.folder))
            .AddRaw("created_utc", m.created_utc.empty() ? "null" : JsonString(m.created_utc))
            .Add("sequence", static_cast<long long>(m.sequence))
            .AddRaw("label", m.label.empty() ? "null" : JsonString(m.label))
            .AddRaw("state", JsonString(StateCode(e)))
            .AddRaw("outcome", m.outcome ? JsonString(StableCodeName(*m.outcome)) : "null")
            .AddRaw("results", results.Str());
      } else {
        row.Add("backup", false)
            .AddRaw("problem", JsonString(e.problem))
            .AddRaw("folder", JsonString(e.folder));
      }
      out += (out.size() > 1 ? "," : "") + row.Str();
    }
    std::cout << out << "]\n";
    return kExitOk;
  }
  if (entries.empty()) {
    std::cout << "No backups in " << TerminalText(BackupsFolder(options.work_folder)) << "\n";
    return kExitOk;
  }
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
  return [&options] { return RunBackups(options); };
});

}  // namespace
}  // namespace velmora::cli
