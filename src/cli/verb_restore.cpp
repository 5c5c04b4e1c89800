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
#include "cli/json.h"
#include "device/device_session.h"
#include "device/model_catalogue.h"
#include "device/result_codes.h"
#include "engine/restore.h"
#include "res/texts.h"
#include "platform/language.h"

namespace velmora::cli {
namespace {

struct RestoreOptions {
  std::string backup;
  std::string only;
  bool force = false;
  bool wait = false;
};

struct PartName {
  RestorePart part;
  const char* key;
  const char* label;
};
constexpr PartName kPartNames[] = {{kRestoreFirmware, "firmware", "Firmware:  "},
                                   {kRestoreData, "data", "Data:      "},
                                   {kRestoreMenu, "menu", "Menu:      "}};

std::optional<unsigned> ParseOnly(const std::string& text) {
  if (text.empty()) return kRestoreAll;
  unsigned parts = 0;
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, ',')) {
    const auto* found = std::find_if(std::begin(kPartNames), std::end(kPartNames),
                                     [&](const PartName& p) { return item == p.key; });
    if (found == std::end(kPartNames)) return std::nullopt;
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
  if (!is_path) return BackupsFolder(options.work_folder) + backup;
  return backup;
}

// The newest complete backup of the device's model taken on its drive.
std::optional<BackupEntry> DefaultBackup(const GlobalOptions& options, const DeviceSession& session) {
  for (auto& entry : ListBackups(options.work_folder)) {
    const auto& m = entry.manifest;
    if (m && m->model == session.identity.nModel && m->drive == session.Drive() && m->Complete()) {
      return entry;
    }
  }
  return std::nullopt;
}

std::string PartText(const RestorePartResult& part) {
  switch (part.outcome) {
    case STEP_SAME: return std::string(txt::kSame);
    case STEP_UPDATED: return std::string(txt::kUpdated);
    case STEP_ABANDONED: return std::string(txt::kReconnectUsb);
    default: return std::string(ResultCodeText(part.code));
  }
}

int Refused(const RestoreResult& result) {
  std::cerr << "velmora-cli restore: ";
  switch (result.refusal) {
    case RestoreRefusal::kUnreadable:
      std::cerr << "not a backup: " << result.detail;
      break;
    case RestoreRefusal::kOtherModel:
      std::cerr << "refused: " << result.detail;
      break;
    case RestoreRefusal::kTampered:
      std::cerr << "refused: files of the backup do not match the SHA-256 its manifest records ("
                << result.detail << ")";
      break;
    case RestoreRefusal::kIncomplete:
      std::cerr << "refused: " << result.detail
                << " holds ranges the device did not give when the backup was taken; add "
                   "--force to restore everything else";
      break;
    case RestoreRefusal::kNoSuchPart:
      std::cerr << "refused: the backup does not hold " << result.detail
                << " as this model needs it";
      break;
    case RestoreRefusal::kBackupFailed:
      std::cerr << "the backup of the device before the restore could not be written ("
                << result.detail << "); run with --no-backup to go on without one";
      break;
    case RestoreRefusal::kDeclined:
    case RestoreRefusal::kNone:
      std::cerr << "stopped";
      break;
  }
  std::cerr << "; nothing was written to the device\n";
  return kExitFailure;
}

int RunRestore(const GlobalOptions& options, const RestoreOptions& restore) {
  const auto parts = ParseOnly(restore.only);
  if (!parts) {
    std::cerr << "velmora-cli restore: --only takes firmware, data and menu, separated by commas\n";
    return kExitUsage;
  }
  const auto session = ConnectDevice(options, restore.wait);
  if (!session) return NoDeviceExitCode(options);
  const int model = session->identity.nModel;
  if ((*parts & ~RestorePartsOfModel(model)) != 0) {
    std::cerr << "velmora-cli restore: model " << model << " has no data memory\n";
    return kExitUsage;
  }
  std::string folder;
  std::string name;
  if (restore.backup.empty()) {
    const auto found = DefaultBackup(options, *session);
    if (!found) {
      std::cerr << "velmora-cli restore: there is no complete backup of model " << model
                << " taken on drive " << session->Drive()
                << "; name one (\"velmora-cli backups\" lists them)\n";
      return kExitFailure;
    }
    folder = found->folder;
    name = found->name;
  } else {
    folder = BackupFolderOf(options, restore.backup);
    name = std::filesystem::path(folder).filename().string();
    if (name.empty()) name = std::filesystem::path(folder).parent_path().filename().string();
  }

  RestoreRequest request;
  request.backup_folder = folder;
  request.parts = *parts;
  request.force = restore.force;
  request.backup = BackupPolicyOf(options);
  RestoreResult result;
  {
    ConsoleStatus status;
    ConsoleJobObserver observer(status, {false, txt::kCheckingVersion});
    CancelToken cancel;
    WriteGuard guard(cancel);
    result = RestoreBackup(*session, request, observer, cancel);
    status.FinishLine();
  }
  if (result.refusal != RestoreRefusal::kNone) return Refused(result);

  bool failed = result.abandoned || result.stopped;
  bool all_same = true;
  std::string written = "[", touched = "[";
  JsonObject json;
  json.Add("backup", name);
  if (result.backup.made)
    json.Add("backup_taken", result.backup.name);
  else
    json.AddRaw("backup_taken", "null");
  if (!options.json) std::cout << "Backup:    " << name << "\n";
  for (const PartName& p : kPartNames) {
    const auto it = std::find_if(result.parts.begin(), result.parts.end(),
                                 [&](const RestorePartResult& r) { return r.part == p.part; });
    if (it == result.parts.end()) {
      json.AddRaw(p.key, "null");
      // A part asked for that never ran: the job ended before it.
      if (*parts & p.part & RestorePartsOfModel(model)) failed = true;
      continue;
    }
    failed = failed || (it->outcome != STEP_SAME && it->outcome != STEP_UPDATED);
    all_same = all_same && it->outcome == STEP_SAME;
    if (it->outcome == STEP_UPDATED) written += (written.size() > 1 ? "," : "") + JsonString(p.key);
    if (it->touched) touched += (touched.size() > 1 ? "," : "") + JsonString(p.key);
    const std::string text = PartText(*it);
    json.Add(p.key, text);
    if (!options.json) {
      std::cout << p.label << Tr(text);
      if (it->blocks) std::cout << " (" << it->blocks << " blocks)";
      if (it->skipped) std::cout << ", " << it->skipped << " unread blocks left as they are";
      std::cout << "\n";
    }
  }
  if (options.json) {
    json.AddRaw("written", written + "]").AddRaw("touched", touched + "]");
    std::cout << json.Str() << "\n";
  }
  if (failed) return kExitFailure;
  return all_same ? kExitNothingToDo : kExitOk;
}

const VerbRegistration registration(82, [](CLI::App& app, GlobalOptions& options) {
  auto restore = std::make_shared<RestoreOptions>();
  auto* sub = app.add_subcommand(
      "restore",
      "Write a backup back to the device: the blocks of the firmware area, data memory and "
      "settings block that differ");
  sub->add_option("BACKUP", restore->backup,
                  "A backup's name (\"velmora-cli backups\") or folder; default: the newest "
                  "complete backup of the device's model taken on its drive")
      ->check(NonEmpty());
  sub->add_option("--only", restore->only, "Restore only these parts: firmware,data,menu")
      ->type_name("PARTS")
      ->check(NonEmpty());
  sub->add_flag("--force", restore->force,
                "Restore a backup with unread ranges; those blocks are left as the device holds "
                "them");
  sub->add_flag("--wait", restore->wait, "Wait until a device answers");
  return [&options, restore] { return RunRestore(options, *restore); };
});

}  // namespace
}  // namespace velmora::cli
