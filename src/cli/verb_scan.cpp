// velmora-cli scan: one pass over the drives with the identify command.
#include <iostream>

#include "cli/cli.h"
#include "cli/connect_device.h"
#include "cli/json_output.h"
#include "cli/multi_device.h"
#include "device/device_identity.h"
#include "platform/language.h"

namespace velmora::cli {
namespace {

// Finds the device on the drives and prints its model, name, firmware and database version, as
// text or as one line of JSON. The registration at the end binds the flags to a ScanOptions, and
// RunScan then takes one of two paths: a session from ConnectDevice for a single device, or
// FindAllDevices for the list. Both paths end in the same two printers, so a device reads alike in
// either.
struct ScanOptions {
  bool wait = false;
  bool all = false;
};

Json ScanJson(int drive, const DeviceIdentity& identity) {
  Json json = Json::object();
  json["drive"] = drive;
  json["model"] = static_cast<int>(identity.nModel);
  json["name"] = DisplayText(ModelFieldText(identity));
  json["firmware"] = DisplayText(FormatVersion(identity.abFwVersion));
  json["database"] = DisplayText(FormatDbVersion(identity.acDbVersion));
  const Json codes = VersionCodes(identity);
  // VersionCodes is asked for the whole identity, but just the firmware and database codes are
  // passed on, matching the two versions shown above them.
  json["version_codes"] = {{"firmware", codes["firmware"]}, {"database", codes["database"]}};
  return json;
}

void PrintScanText(int drive, const DeviceIdentity& identity) {
  std::cout << "Drive:    " << drive << "\n"
            << "Model:    " << static_cast<int>(identity.nModel) << " "
            << Tr(ModelFieldText(identity)) << "\n"
            << "Firmware: " << Tr(FormatVersion(identity.abFwVersion)) << "\n"
            << "Database: " << Tr(FormatDbVersion(identity.acDbVersion)) << "\n";
}

int RunScanAll(const GlobalOptions& options, const ScanOptions& scan) {
  const auto found = FindAllDevices(options, scan.wait);
  if (found.empty()) {
    // An empty search still prints a valid JSON array, so a reader can parse the output before
    // looking at the exit code.
    std::cout << (options.json ? "[]\n" : "No device found.\n");
    return NoDeviceExitCode(options);
  }
  Json json = Json::array();
  for (std::size_t i = 0; i < found.size(); ++i) {
    // Copied because ApplyOldHardwareRule changes the identity and the found list is const. The
    // rule must run before either printer reads the copy.
    DeviceIdentity identity = found[i].identity;
    ApplyOldHardwareRule(identity);
    if (options.json) {
      json.push_back(ScanJson(found[i].drive, identity));
    } else {
      if (i) std::cout << "\n";
      PrintScanText(found[i].drive, identity);
    }
  }
  // Text goes out device by device, but the array is printed once, complete, so the output stays a
  // single JSON document.
  if (options.json) std::cout << JsonLine(json) << "\n";
  return kExitOk;
}

int RunScan(const GlobalOptions& options, const ScanOptions& scan) {
  if (scan.all) return RunScanAll(options, scan);
  const auto session = ConnectDevice(options, scan.wait);
  if (!session) return session.FailureCode();
  if (options.json) {
    std::cout << JsonLine(ScanJson(session->Drive(), session->identity)) << "\n";
  } else {
    PrintScanText(session->Drive(), session->identity);
  }
  return kExitOk;
}

const VerbRegistration registration(10, [](CLI::App& app, GlobalOptions& options) {
  // Shared, because the parser writes into these fields after this function has returned; the
  // returned lambda keeps them alive until the verb runs.
  auto scan = std::make_shared<ScanOptions>();
  auto* sub = app.add_subcommand("scan", "Search drives 0..25 once for the device and identify it");
  sub->add_flag("--wait", scan->wait, "Repeat the search every second until a device answers");
  sub->add_flag("--all", scan->all,
                "List every device that answers, lowest drive first (JSON: an array)");
  return [&options, scan] { return RunScan(options, *scan); };
});

}  // namespace
}  // namespace velmora::cli
