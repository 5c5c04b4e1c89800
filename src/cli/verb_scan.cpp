// velmora-cli scan: one pass over the drives with the identify command.
#include <iostream>

#include "cli/cli.h"
#include "cli/connect_device.h"
#include "cli/json.h"
#include "device/drive_scan.h"
#include "device/shared_state.h"

namespace velmora::cli {
namespace {

struct ScanOptions {
  bool wait = false;
};

int RunScan(const GlobalOptions& options, const ScanOptions& scan) {
  const int drive = ConnectDevice(options, scan.wait);
  if (drive < 0) return NoDeviceExitCode();
  const std::string name = ModelFieldText();
  const std::string firmware = FormatVersion(g_Device.abFwVersion);
  const std::string database = FormatDbVersion(g_Device.acDbVersion);
  if (options.json) {
    std::cout << JsonObject()
                     .Add("drive", drive)
                     .Add("model", static_cast<int>(g_Device.nModel))
                     .Add("name", name)
                     .Add("firmware", firmware)
                     .Add("database", database)
                     .Str()
              << "\n";
  } else {
    std::cout << "Drive:    " << drive << "\n"
              << "Model:    " << static_cast<int>(g_Device.nModel) << " " << name << "\n"
              << "Firmware: " << firmware << "\n"
              << "Database: " << database << "\n";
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
