// velmora-cli info: find the device, read its memories into the work folder
// and show what the main window shows of it: model, firmware, voice,
// database and (model 8) signature-block versions.
#include <cstdio>
#include <iostream>
#include <sstream>

#include "cli/cli.h"
#include "cli/connect_device.h"
#include "cli/console_status.h"
#include "cli/json.h"
#include "device/device_identity.h"
#include "device/model_catalogue.h"
#include "res/texts.h"
#include "versions/read_installed_versions.h"
#include "platform/language.h"

namespace velmora::cli {
namespace {

struct InfoOptions {
  bool wait = false;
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
  if (identity.nModel == 8) fields.signature = FormatVersion(identity.abSigVersion);
  return fields;
}

std::string Hex(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string IncompleteJson(const std::vector<IncompleteRange>& incomplete) {
  std::string json = "[";
  for (std::size_t i = 0; i < incomplete.size(); ++i) {
    const auto& [first, second] = incomplete[i].range;
    if (i) json += ",";
    json += JsonObject()
                .Add("dump", incomplete[i].dump)
                .Add("offset", static_cast<long long>(first))
                .Add("length", static_cast<long long>(second - first))
                .Str();
  }
  return json + "]";
}

void PrintJson(const DeviceFields& f, const std::vector<IncompleteRange>& incomplete) {
  JsonObject json;
  json.Add("drive", f.drive)
      .Add("model", f.model)
      .Add("old_hardware", f.old_hardware)
      .Add("name", f.name)
      .Add("firmware", f.firmware)
      .Add("voice", f.voice)
      .Add("database", f.database);
  if (f.signature.empty()) {
    json.AddRaw("signature", "null");
  } else {
    json.Add("signature", f.signature);
  }
  json.AddRaw("incomplete", IncompleteJson(incomplete));
  std::cout << json.Str() << "\n";
}

void PrintText(const DeviceFields& f, const std::vector<IncompleteRange>& incomplete) {
  std::cout << "Drive:     " << f.drive << "\n"
            << "Model:     " << f.model << " " << Tr(f.name) << "\n"
            << "Firmware:  " << Tr(f.firmware) << "\n"
            << "Voice:     " << Tr(f.voice) << "\n"
            << "Database:  " << Tr(f.database) << "\n";
  if (!f.signature.empty()) std::cout << "Signature: " << Tr(f.signature) << "\n";
  for (const auto& part : incomplete) {
    std::cout << "Not read:  " << part.dump << " bytes " << Hex(part.range.first) << ".."
              << Hex(part.range.second) << " (versions there are not shown)\n";
  }
}

int RunInfo(const GlobalOptions& options, const InfoOptions& info) {
  const auto session = ConnectDevice(options, info.wait);
  if (!session) return NoDeviceExitCode(options);
  {
    // The dumps' progress and status texts; stdout keeps only the result.
    ConsoleStatus status;
    ConsoleJobObserver observer(status, {false, txt::kCheckingVersion});
    ReadInstalledVersions(*session, observer);
  }
  const DeviceFields fields = CollectFields(*session);
  const auto incomplete = IncompleteDumpRanges(*session);
  if (options.json) {
    PrintJson(fields, incomplete);
  } else {
    PrintText(fields, incomplete);
  }
  // Versions could be shown only in part: not a success for a script either.
  return incomplete.empty() ? kExitOk : kExitFailure;
}

const VerbRegistration registration(20, [](CLI::App& app, GlobalOptions& options) {
  auto info = std::make_shared<InfoOptions>();
  auto* sub = app.add_subcommand(
      "info", "Find the device, read its memories into the work folder and show its versions");
  sub->add_flag("--wait", info->wait, "Repeat the search every second until a device answers");
  return [&options, info] { return RunInfo(options, *info); };
});

}  // namespace
}  // namespace velmora::cli
