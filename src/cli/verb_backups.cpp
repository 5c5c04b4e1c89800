// velmora-cli backups: the backups taken before the jobs that wrote to a
// device, newest first. Also the policy every writing verb takes them by.
#include <iostream>

#include "cli/backup_options.h"
#include "cli/connect_device.h"
#include "cli/json.h"

namespace velmora::cli {

BackupPolicy BackupPolicyOf(const GlobalOptions& options) {
  BackupPolicy policy;
  if (!options.settings.backup_problem.empty()) {
    std::cerr << "velmora-cli: " << options.settings.backup_problem << "\n";
  }
  policy.keep = options.no_backup ? 0 : options.settings.backup_keep;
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
  return text;
}

int RunBackups(const GlobalOptions& options) {
  const auto entries = ListBackups(options.work_folder);
  if (options.json) {
    std::string out = "[";
    for (const auto& e : entries) {
      JsonObject row;
      row.Add("name", e.name);
      if (e.manifest) {
        const BackupManifest& m = *e.manifest;
        JsonObject versions;
        auto add = [&versions](const char* key, const std::string& value) {
          if (value.empty())
            versions.AddRaw(key, "null");
          else
            versions.Add(key, value);
        };
        add("firmware", m.firmware_version);
        add("voice", m.voice_version);
        add("database", m.database_version);
        add("signature", m.signature_version);
        row.Add("model", m.model)
            .Add("model_name", m.model_name)
            .Add("drive", m.drive)
            .AddRaw("versions", versions.Str())
            .Add("created", m.created)
            .Add("job", m.job)
            .Add("complete", m.Complete())
            .Add("folder", e.folder);
      } else {
        row.Add("problem", e.problem).Add("folder", e.folder);
      }
      out += (out.size() > 1 ? "," : "") + row.Str();
    }
    std::cout << out << "]\n";
    return kExitOk;
  }
  if (entries.empty()) {
    std::cout << "No backups in " << BackupsFolder(options.work_folder) << "\n";
    return kExitOk;
  }
  std::cout << PadRight("Name", 44) << PadRight("Model", 12) << PadRight("Date", 25)
            << PadRight("Complete", 10) << "Versions\n";
  for (const auto& e : entries) {
    if (!e.manifest) {
      std::cout << PadRight(e.name, 44) << "unreadable: " << e.problem << "\n";
      continue;
    }
    const BackupManifest& m = *e.manifest;
    std::cout << PadRight(e.name, 44) << PadRight(std::to_string(m.model), 12)
              << PadRight(m.created, 25) << PadRight(m.Complete() ? "yes" : "no", 10)
              << VersionsText(m) << "\n";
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
