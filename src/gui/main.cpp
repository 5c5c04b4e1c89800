// velmora-updater: the desktop program. Opens the main window, starts the
// device search and runs until the window closes.
#include <QApplication>
#include <QCommandLineParser>
#include <QDialog>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "app/main_window.h"
#include "app/mode_handlers.h"
#include "device/discovery_thread.h"
#include "device/shared_state.h"
#include "gui/artwork.h"
#include "gui/connect_handlers.h"
#include "gui/main_window_shell.h"
#include "gui/screenshot.h"
#include "platform/work_folder.h"
#include "res/resource.h"
#include "sim/simulate_spec.h"
#include "sim/virtual_device.h"

namespace velmora {
namespace {

constexpr int kExitUsage = 64;

struct Options {
  std::vector<sim::SimulateSpec> simulate;
  QString screenshots;
};

// Reads the command line; prints the problem and returns nothing when it is
// wrong.
std::optional<Options> ParseOptions(const QApplication& app) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Velmora Updater: finds a Velmora device on USB, shows "
                     "its versions and updates it."));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption simulate(
      QStringLiteral("simulate"),
      QStringLiteral("Use a virtual device instead of the machine's drives: "
                     "MODEL[,key=value...]; "
                     "may be given several times."),
      QStringLiteral("SPEC"));
  const QCommandLineOption work_dir(
      QStringLiteral("work-dir"),
      QStringLiteral("Folder for dumps, downloads and settings (default: the "
                     "program's folder "
                     "when writable, else $XDG_STATE_HOME/velmora-updater)."),
      QStringLiteral("DIR"));
  const QCommandLineOption screenshot(
      QStringLiteral("screenshot"),
      QStringLiteral("Write pictures of the window (searching, then with the "
                     "--simulate devices "
                     "plugged in) and of the about box into DIR, then quit."),
      QStringLiteral("DIR"));
  parser.addOptions({simulate, work_dir, screenshot});
  parser.process(app);  // --help, --version and unknown options end here

  Options options;
  if (parser.isSet(work_dir) && !SetWorkFolderOverride(parser.value(work_dir).toStdString())) {
    std::cerr << "velmora-updater: cannot use the work folder "
              << parser.value(work_dir).toStdString() << "\n";
    return std::nullopt;
  }
  for (const QString& text : parser.values(simulate)) {
    std::string error;
    auto spec = sim::ParseSimulateSpec(text.toStdString(), &error);
    if (!spec) {
      std::cerr << "velmora-updater: " << error << "\n";
      return std::nullopt;
    }
    options.simulate.push_back(*spec);
  }
  options.screenshots = parser.value(screenshot);
  return options;
}

int Run(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("velmora-updater"));
  QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
  QApplication::setWindowIcon(WindowIcon());
  const auto options = ParseOptions(app);
  if (!options) return kExitUsage;

  const bool screenshots = !options->screenshots.isEmpty();
  // Screenshots first show the search on an empty virtual bus; the devices
  // are plugged in afterwards.
  std::shared_ptr<VirtualBackend> backend;
  if (screenshots) {
    backend = sim::AttachSimulatedDevices({});
  } else if (!options->simulate.empty()) {
    backend = sim::AttachSimulatedDevices(options->simulate);
  }

  MainWindowShell shell;
  ConnectHandlers(shell);
  ResetDeviceIdentity();
  StartDiscoveryThread(shell.window);
  if (screenshots) {
    StartScreenshots(shell, options->screenshots, [backend, specs = options->simulate] {
      for (const auto& spec : specs) {
        backend->Attach(spec.drive, std::make_shared<sim::VirtualDevice>(spec.device));
      }
    });
  }
  const int result = shell.view.exec();
  // The search thread and a running worker are not waited for: they end with
  // the process. Leaving here at once keeps the window and its port alive
  // for them until then, with no destructors racing them on the way out.
  std::fflush(nullptr);
  std::_Exit(screenshots ? result : 0);
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) { return velmora::Run(argc, argv); }
