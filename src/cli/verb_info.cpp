// velmora-cli info: find the device, read its memories into the work folder
// and show what the main window shows of it: model, firmware, voice,
// database and (model 8) signature-block versions.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <thread>

#include "cli/cli.h"
#include "cli/connect_device.h"
#include "cli/console_status.h"
#include "cli/json_output.h"
#include "cli/multi_device.h"
#include "device/device_identity.h"
#include "device/model_catalogue.h"
#include "res/texts.h"
#include "versions/flash_dump.h"
#include "versions/read_installed_versions.h"
#include "platform/language.h"
#include "station/device_folders.h"

namespace velmora::cli {
namespace {

struct InfoOptions {
  bool wait = false;
  bool all = false;
};

struct DeviceFields {
  int drive = -1;
  int model = 0;
  bool old_hardware = false;
  std::string name;
  std::string firmware;
  std::string voice;
  std::string database;
  std::string signature;  // empty for every model but 8
  Json version_codes;
};

// The texts of the window's device fields, from the session's identity.
DeviceFields CollectFields(const DeviceSession& session) {
  const DeviceIdentity& identity = session.identity;
  DeviceFields fields;
  fields.drive = session.Drive();
  fields.model = identity.nModel;
  fields.old_hardware = identity.bOldHardware != 0;
  fields.name = ModelFieldText(identity);
  fields.firmware = FormatVersion(identity.abFwVersion);
  fields.voice = FormatVersion(identity.abVoiceVersion);
  fields.database = FormatDbVersion(identity.acDbVersion);
  if (ShowsSignatureVersion(identity.nModel)) fields.signature = FormatVersion(identity.abSigVersion);
  fields.version_codes = VersionCodes(identity);
  return fields;
}

std::string Hex(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

Json IncompleteJson(const std::vector<IncompleteRange>& incomplete) {
  Json json = Json::array();
  for (const auto& part : incomplete) {
    const auto& [first, second] = part.range;
    Json range = Json::object();
    range["dump"] = DisplayText(part.dump);
    range["offset"] = first;
    range["length"] = second - first;
    json.push_back(std::move(range));
  }
  return json;
}

Json InfoJson(const DeviceFields& f, const std::vector<IncompleteRange>& incomplete) {
  Json json = Json::object();
  json["drive"] = f.drive;
  json["model"] = f.model;
  json["old_hardware"] = f.old_hardware;
  json["name"] = DisplayText(f.name);
  json["firmware"] = DisplayText(f.firmware);
  json["voice"] = DisplayText(f.voice);
  json["database"] = DisplayText(f.database);
  json["signature"] = f.signature.empty() ? Json(nullptr) : DisplayText(f.signature);
  json["incomplete"] = IncompleteJson(incomplete);
  json["version_codes"] = f.version_codes;
  // Versions shown only in part: the device did not give every block.
  json["failure"] = incomplete.empty()
                        ? Json(nullptr)
                        : FailureJson(StableCode::kConnectionLost, txt::kConnectionError);
  return json;
}

void PrintText(std::ostream& out, const DeviceFields& f,
               const std::vector<IncompleteRange>& incomplete) {
  out << "Drive:     " << f.drive << "\n"
      << "Model:     " << f.model << " " << Tr(f.name) << "\n"
      << "Firmware:  " << Tr(f.firmware) << "\n"
      << "Voice:     " << Tr(f.voice) << "\n"
      << "Database:  " << Tr(f.database) << "\n";
  if (!f.signature.empty()) out << "Signature: " << Tr(f.signature) << "\n";
  for (const auto& part : incomplete) {
    out << "Not read:  " << part.dump << " bytes " << Hex(part.range.first) << ".."
              << Hex(part.range.second) << " (versions there are not shown)\n";
  }
}

// The inspection verb leaves what it read for the user to look at: the
// dumps go from the session's folder into the (device's) work folder, where
// no job of any program reads them.
void KeepDumps(const DeviceSession& session) {
  session.MoveFilesToWorkFolder({kFwDumpName, kDataDumpName});
}

// Every device at once, each on a thread of its own with its dumps in its
// own folder of the work folder when there are several.
int RunInfoAll(const GlobalOptions& options, const InfoOptions& info) {
  const auto found = FindAllDevices(options, info.wait);
  if (found.empty()) {
    std::cout << (options.json ? "[]\n" : "No device found.\n");
    return NoDeviceExitCode(options);
  }
  struct Outcome {
    Json json;
    std::string text;
    bool complete = false;
  };
  std::vector<Outcome> outcomes(found.size());
  DeviceBoard board;
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < found.size(); ++i) {
    board.Add(found[i].drive);
    threads.emplace_back([&, i] {
      const auto folder = DeviceWorkFolder(options.work_folder, found[i].drive, found.size() > 1);
      if (!folder) {
        outcomes[i].text = "Drive:     " + std::to_string(found[i].drive) +
                           "\nStatus:    its folder in the work folder could not be made\n";
        Json& json = outcomes[i].json;
        json["drive"] = found[i].drive;
        json["error"] = "no folder";
        json["failure"] =
            FailureJson(StableCode::kRefused, "its folder in the work folder could not be made");
        return;
      }
      DeviceSession session(options.backend, found[i].drive, *folder);
      session.Adopt(found[i].identity);
      {
        DeviceConsole console(board, found[i].drive);
        DeviceConsole::Observer observer(console, {false, txt::kCheckingVersion});
        ReadInstalledVersions(session, observer);
      }
      const DeviceFields fields = CollectFields(session);
      const auto incomplete = IncompleteDumpRanges(session);
      KeepDumps(session);
      std::ostringstream text;
      PrintText(text, fields, incomplete);
      outcomes[i] = {InfoJson(fields, incomplete), text.str(), incomplete.empty()};
    });
  }
  for (auto& thread : threads) thread.join();
  bool complete = true;
  Json json = Json::array();
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    complete = complete && outcomes[i].complete;
    json.push_back(outcomes[i].json);
    if (!options.json) std::cout << (i ? "\n" : "") << outcomes[i].text;
  }
  if (options.json) std::cout << JsonLine(json) << "\n";
  return complete ? kExitOk : kExitFailure;
}

int RunInfo(const GlobalOptions& options, const InfoOptions& info) {
  if (info.all) return RunInfoAll(options, info);
  const auto session = ConnectDevice(options, info.wait);
  if (!session) return session.FailureCode();
  {
    // The dumps' progress and status texts; stdout keeps only the result.
    ConsoleStatus status;
    ConsoleJobObserver observer(status, {false, txt::kCheckingVersion});
    ReadInstalledVersions(*session, observer);
  }
  const DeviceFields fields = CollectFields(*session);
  const auto incomplete = IncompleteDumpRanges(*session);
  KeepDumps(*session);
  if (options.json) {
    std::cout << JsonLine(InfoJson(fields, incomplete)) << "\n";
  } else {
    PrintText(std::cout, fields, incomplete);
  }
  // Versions could be shown only in part: not a success for a script either.
  return incomplete.empty() ? kExitOk : kExitFailure;
}

const VerbRegistration registration(20, [](CLI::App& app, GlobalOptions& options) {
  auto info = std::make_shared<InfoOptions>();
  auto* sub = app.add_subcommand(
      "info", "Find the device, read its memories into the work folder and show its versions");
  sub->add_flag("--wait", info->wait, "Repeat the search every second until a device answers");
  sub->add_flag("--all", info->all,
                "Identify every device that answers, at the same time (JSON: an array; dumps of "
                "each in drive-N/ of the work folder when several answer)");
  return [&options, info] { return RunInfo(options, *info); };
});

}  // namespace
}  // namespace velmora::cli
