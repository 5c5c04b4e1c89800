// velmora-updater: the desktop program. Opens the main window, starts the
// device search and runs until the window closes.
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDialog>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/device_search.h"
#include "app/main_window.h"
#include "app/mode_handlers.h"
#include "device/recording_backend.h"
#include "gui/artwork.h"
#include "gui/connect_handlers.h"
#include "gui/main_window_shell.h"
#include "gui/screenshot.h"
#include "gui/translation.h"
#include "platform/language.h"
#include "platform/program_settings.h"
#include "platform/work_folder.h"
#include "res/resource.h"
#include "sim/replay_target.h"
#include "sim/simulate_spec.h"
#include "sim/virtual_device.h"

namespace velmora {
namespace {

constexpr int kExitUsage = 64;

struct Options {
  std::vector<sim::SimulateSpec> simulate;
  QString screenshots;
  std::string work_folder;
  std::string record;
};

struct OptionSet {
  QCommandLineOption simulate;
  QCommandLineOption work_dir;
  QCommandLineOption screenshot;
  QCommandLineOption record;
  QCommandLineOption lang;
};

void Describe(QCommandLineParser& parser, const OptionSet& set) {
  parser.setApplicationDescription(
      QStringLiteral("Velmora Updater: finds a Velmora device on USB, shows "
                     "its versions and updates it."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addOptions({set.simulate, set.work_dir, set.screenshot, set.record, set.lang});
}

OptionSet MakeOptionSet() {
  return {
      QCommandLineOption(QStringLiteral("simulate"),
                         QStringLiteral("Use a virtual device instead of the machine's drives: "
                                        "MODEL[,key=value...]; "
                                        "may be given several times."),
                         QStringLiteral("SPEC")),
      QCommandLineOption(QStringLiteral("work-dir"),
                         QStringLiteral("Folder for dumps, downloads and settings (default: the "
                                        "program's folder for a portable copy, else "
                                        "$XDG_STATE_HOME/velmora-updater)."),
                         QStringLiteral("DIR")),
      QCommandLineOption(
          QStringLiteral("screenshot"),
          QStringLiteral("Write pictures of the window (searching, then with the "
                         "--simulate devices plugged in) and of the about box into DIR, "
                         "then quit."),
          QStringLiteral("DIR")),
      QCommandLineOption(QStringLiteral("record"),
                         QStringLiteral("Write every command sent to the device, with its "
                                        "answer, to FILE (for a bug report)."),
                         QStringLiteral("FILE")),
      QCommandLineOption(QStringLiteral("lang"),
                         QStringLiteral("Language of the window: ru or en (default: the locale's, "
                                        "from LANGUAGE, LC_ALL, LC_MESSAGES or LANG; Russian "
                                        "when it is neither)."),
                         QStringLiteral("LANG"))};
}

// --help and --version need no window: they are answered before the
// application connects to a display, so they work on a console alone.
void AnswerHelpWithoutDisplay(int argc, char** argv) {
  bool asked = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    asked = asked || arg == "-h" || arg == "--help" || arg == "--help-all" || arg == "-v" ||
            arg == "--version" || arg == "-?";
  }
  if (!asked) return;
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("velmora-updater"));
  QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
  QCommandLineParser parser;
  const OptionSet set = MakeOptionSet();
  Describe(parser, set);
  parser.process(app);  // prints and exits
}

// Reads the command line; prints the problem and returns nothing when it is
// wrong.
std::optional<Options> ParseOptions(const QApplication& app) {
  QCommandLineParser parser;
  const OptionSet set = MakeOptionSet();
  Describe(parser, set);
  parser.process(app);  // unknown options end here

  Options options;
  std::string folder_error;
  const std::string asked = parser.value(set.work_dir).toStdString();
  if (parser.isSet(set.work_dir) && asked.empty()) {
    std::cerr << "velmora-updater: the work folder must not be empty\n";
    return std::nullopt;
  }
  const auto folder = ResolveWorkFolder(asked, &folder_error);
  if (!folder) {
    std::cerr << "velmora-updater: " << folder_error << "\n";
    return std::nullopt;
  }
  options.work_folder = *folder;
  for (const QString& text : parser.values(set.simulate)) {
    std::string error;
    auto spec = sim::ParseSimulateSpec(text.toStdString(), &error);
    if (!spec) {
      std::cerr << "velmora-updater: " << error << "\n";
      return std::nullopt;
    }
    options.simulate.push_back(*spec);
  }
  options.screenshots = parser.value(set.screenshot);
  options.record = parser.value(set.record).toStdString();
  return options;
}

// The language, chosen once before the window is made: --lang, else the
// locale. Qt's own texts (file dialog, standard buttons) follow it.
bool ChooseLanguage(QApplication& app, int argc, const char* const* argv) {
  std::optional<Language> asked;
  std::string error;
  if (!FindLanguageOption(argc, argv, &asked, &error)) {
    std::cerr << "velmora-updater: " << error << "\n";
    return false;
  }
  const Language language = asked.value_or(LanguageFromLocale());
  if (!UseLanguage(language)) {
    std::cerr << "velmora-updater: the English texts are not installed; the window speaks "
                 "Russian\n";
  }
  if (!InstallQtTranslations(app, CurrentLanguage())) {
    std::cerr << "velmora-updater: Qt's Russian texts are not installed (Debian: "
                 "qt6-translations-l10n); the file dialog speaks English\n";
  }
  return true;
}

int Run(int argc, char** argv) {
  AnswerHelpWithoutDisplay(argc, argv);
  // Qt takes its own options out of argv; --lang is looked for before that.
  std::vector<const char*> arguments(argv, argv + argc);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("velmora-updater"));
  QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
  QApplication::setWindowIcon(WindowIcon());
  if (!ChooseLanguage(app, static_cast<int>(arguments.size()), arguments.data())) {
    return kExitUsage;
  }
  const auto options = ParseOptions(app);
  if (!options) return kExitUsage;

  const bool screenshots = !options->screenshots.isEmpty();
  // Screenshots first show the search on an empty virtual bus; the devices
  // are plugged in afterwards.
  std::shared_ptr<VirtualBackend> virtual_backend;
  if (screenshots) {
    virtual_backend = sim::AttachSimulatedDevices({});
  } else if (!options->simulate.empty()) {
    // A virtual device that cannot be built (an image folder of another
    // model, say) is a usage error, as on the command line.
    std::string error;
    virtual_backend = sim::AttachSimulatedDevices(options->simulate, &error);
    if (!virtual_backend) {
      std::cerr << "velmora-updater: --simulate: " << error << "\n";
      return kExitUsage;
    }
  }

  // Recording wraps whatever backend the window uses; a replay that stops
  // matching ends the program there, with the recording finished.
  std::shared_ptr<PassThroughBackend> backend =
      virtual_backend ? std::shared_ptr<PassThroughBackend>(virtual_backend) : MakeHostBackend();
  std::shared_ptr<RecordingBackend> recorder;
  if (!options->record.empty()) {
    recorder = std::make_shared<RecordingBackend>(
        backend, options->record, std::string("velmora-updater ") + VELMORA_VERSION,
        [](const std::string& problem) { std::cerr << "velmora-updater: " << problem << "\n"; });
    backend = recorder;
  }
  if (virtual_backend) {
    sim::OnReplayMismatch(*virtual_backend,
                          [weak = std::weak_ptr(recorder)](const std::string& message) {
                            if (auto recording = weak.lock()) recording->Finish();
                            std::cerr << "velmora-updater: " << message << "\n";
                            std::fflush(nullptr);
                            std::_Exit(1);
                          });
  }

  MainWindowShell shell;
  shell.window.backend = backend;
  shell.window.work_folder = options->work_folder;
  shell.window.settings = LoadProgramSettings(options->work_folder);
  ConnectHandlers(shell);
  StartDiscoveryThread(shell.window);
  if (screenshots) {
    StartScreenshots(
        shell, options->screenshots, [backend = virtual_backend, specs = options->simulate] {
          for (const auto& spec : specs) {
            backend->Attach(spec.drive, std::make_shared<sim::VirtualDevice>(spec.device));
          }
        });
  }
  const int result = shell.view.exec();
  // The search thread and a running worker are not waited for: they end with
  // the process. Leaving here at once keeps the window and its port alive
  // for them until then, with no destructors racing them on the way out.
  if (recorder) recorder->Finish();
  std::fflush(nullptr);
  std::_Exit(screenshots ? result : 0);
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) { return velmora::Run(argc, argv); }
