// velmora-cli scan: one pass over the drives with the identify command.
#include <iostream>

#include "cli/cli.h"
#include "cli/connect_device.h"
#include "cli/json.h"
#include "device/device_identity.h"
#include "platform/language.h"

namespace velmora::cli {
namespace {

struct ScanOptions {
  bool wait = false;
};

int RunScan(const GlobalOptions& options, const ScanOptions& scan) {
  const auto session = ConnectDevice(options, scan.wait);
  if (!session) return NoDeviceExitCode(options);
  const DeviceIdentity& identity = session->identity;
  const int drive = session->Drive();
  const std::string name = ModelFieldText(identity);
  const std::string firmware = FormatVersion(identity.abFwVersion);
  const std::string database = FormatDbVersion(identity.acDbVersion);
  if (options.json) {
    std::cout << JsonObject()
                     .Add("drive", drive)
                     .Add("model", static_cast<int>(identity.nModel))
                     .Add("name", name)
                     .Add("firmware", firmware)
                     .Add("database", database)
                     .Str()
              << "\n";
  } else {
    std::cout << "Drive:    " << drive << "\n"
              << "Model:    " << static_cast<int>(identity.nModel) << " " << Tr(name) << "\n"
              << "Firmware: " << Tr(firmware) << "\n"
              << "Database: " << Tr(database) << "\n";
  }
  return kExitOk;
}

const VerbRegistration registration(10, [](CLI::App& app, GlobalOptions& options) {
  auto scan = std::make_shared<ScanOptions>();
  auto* sub = app.add_subcommand("scan", "Search drives 0..25 once for the device and identify it");
  sub->add_flag("--wait", scan->wait, "Repeat the search every second until a device answers");
  return [&options, scan] { return RunScan(options, *scan); };
});

}  // namespace
}  // namespace velmora::cli
