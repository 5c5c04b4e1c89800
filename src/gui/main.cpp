// velmora-updater: the desktop program. Opens the main window, starts the
// device search and runs until the window closes.
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDialog>
#include <QStringList>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/device_search.h"
#include "app/main_window.h"
#include "app/mode_handlers.h"
#include "device/recording_backend.h"
#include "device/session_folder.h"
#include "gui/artwork.h"
#include "gui/connect_handlers.h"
#include "gui/main_window_shell.h"
#include "gui/screenshot.h"
#include "gui/translation.h"
#include "platform/language.h"
#include "platform/program_settings.h"
#include "platform/work_folder.h"
#include "res/resource.h"
#include "res/texts.h"
#include "sim/replay_target.h"
#include "sim/simulate_spec.h"
#include "sim/virtual_device.h"

namespace velmora {
namespace {

constexpr int kExitUsage = 64;
constexpr int kExitNoDisplay = 1;

struct Options {
  std::vector<sim::SimulateSpec> simulate;
  QString screenshots;
  std::string work_folder;
  std::string record;
  Language language = Language::kRussian;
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

// The arguments without Qt's own options (QGuiApplication's, QApplication's
// and the X11 platform's: -platform offscreen, --style=fusion), which
// QApplication takes out of the command line when it is made. Ours are read
// before that, so Qt's are passed over here and left to Qt.
QStringList WithoutQtOptions(int argc, char** argv) {
  static constexpr std::string_view kWithValue[] = {
      "platform",     "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
      "qwindowtitle", "qwindowicon",        "session",       "style",  "stylesheet",
      "display",      "geometry",           "title",         "icon",   "name",
      "visual"};
  static constexpr std::string_view kFlags[] = {"reverse", "widgetcount", "nograb", "dograb",
                                                "sync"};
  QStringList kept;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (i > 0 && arg == "--") {
      for (; i < argc; ++i) kept << QString::fromLocal8Bit(argv[i]);
      break;
    }
    std::string_view name;
    if (i > 0 && arg.size() > 1 && arg[0] == '-') name = arg.substr(arg[1] == '-' ? 2 : 1);
    const std::string_view bare = name.substr(0, name.find('='));
    bool qt = false;
    for (std::string_view flag : kFlags) qt = qt || name == flag;
    for (std::string_view option : kWithValue) {
      if (bare != option) continue;
      qt = true;
      if (bare == name) ++i;  // the value follows
    }
    if (!qt) kept << QString::fromLocal8Bit(argv[i]);
  }
  return kept;
}

// --help and --version need no window: they are answered before Qt looks
// for a display, so they work on a console alone.
[[noreturn]] void AnswerHelp(int argc, char** argv, QCommandLineParser& parser, bool version) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("velmora-updater"));
  QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
  if (version) parser.showVersion();
  parser.showHelp(0);
}

// Reads the command line before Qt starts: help and version are answered
// here, and every usage error is printed and gives nothing, display or not.
std::optional<Options> ParseOptions(int argc, char** argv) {
  QCommandLineParser parser;
  const OptionSet set = MakeOptionSet();
  Describe(parser, set);
  if (!parser.parse(WithoutQtOptions(argc, argv))) {
    std::cerr << "velmora-updater: " << parser.errorText().toStdString() << "\n";
    return std::nullopt;
  }
  const bool version = parser.isSet(QStringLiteral("version"));
  if (version || parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
    AnswerHelp(argc, argv, parser, version);
  }

  Options options;
  std::optional<Language> asked;
  std::string error;
  if (!FindLanguageOption(argc, argv, &asked, &error)) {
    std::cerr << "velmora-updater: " << error << "\n";
    return std::nullopt;
  }
  options.language = asked.value_or(LanguageFromLocale());
  const std::string folder_asked = parser.value(set.work_dir).toStdString();
  if (parser.isSet(set.work_dir) && folder_asked.empty()) {
    std::cerr << "velmora-updater: the work folder must not be empty\n";
    return std::nullopt;
  }
  const auto folder = ResolveWorkFolder(folder_asked, &error);
  if (!folder) {
    std::cerr << "velmora-updater: " << error << "\n";
    return std::nullopt;
  }
  options.work_folder = *folder;
  for (const QString& text : parser.values(set.simulate)) {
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

// Qt's texts (file dialog, standard buttons) in the language chosen. Our own
// language is chosen again: QApplication set the locale anew from the
// environment, and the English catalogue needs its own messages locale.
void UseLanguageInQt(QApplication& app, Language language) {
  UseLanguage(language);
  if (!InstallQtTranslations(app, CurrentLanguage())) {
    std::cerr << "velmora-updater: Qt's Russian texts are not installed (Debian: "
                 "qt6-translations-l10n); the file dialog speaks English\n";
  }
}

void TellNoDisplay() {
  // Chosen again: a QApplication that failed to start has set the locale anew.
  UseLanguage(CurrentLanguage());
  std::cerr << "velmora-updater: " << Tr(txt::kNoDisplay) << "\n";
  std::fflush(nullptr);
}

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
bool EnvironmentNames(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Whether the platform Qt is to start on can find its display. The platform
// is -platform's, else QT_QPA_PLATFORM's (a list tried in order), else Qt's
// own choice, which needs an X11 or Wayland display named in the
// environment. Platforms other than these two need none here: when they
// cannot start, Qt's failure is caught (FailedStart).
bool DisplayNamed(int argc, char** argv) {
  std::string platforms;
  if (const char* chosen = std::getenv("QT_QPA_PLATFORM")) platforms = chosen;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-platform" || arg == "--platform") platforms = argv[i + 1];
  }
  const bool x11 = EnvironmentNames("DISPLAY");
  const bool wayland = EnvironmentNames("WAYLAND_DISPLAY");
  std::size_t from = 0;
  for (;;) {
    const std::size_t end = platforms.find(';', from);
    std::string name = platforms.substr(from, end == std::string::npos ? end : end - from);
    name = name.substr(0, name.find(':'));  // "xcb:option=value"
    if (name.empty() ? (x11 || wayland) : name == "xcb" ? x11 : true) return true;
    if (end == std::string::npos) return false;
    from = end + 1;
  }
}
#else
bool DisplayNamed(int, char**) { return true; }
#endif

// While QApplication starts: a platform that cannot start is a fatal error
// of Qt's, which would abort the program. Qt's own lines saying why are
// printed as usual; then the user is told what to do, and the exit is an
// ordinary failure.
QtMessageHandler g_before_start = nullptr;

void FailedStart(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    std::cerr << message.toStdString() << "\n";
    TellNoDisplay();
    std::_Exit(kExitNoDisplay);
  }
  if (g_before_start) {
    g_before_start(type, context, message);
  } else {
    std::cerr << qFormatLogMessage(type, context, message).toStdString() << "\n";
  }
}

int Run(int argc, char** argv) {
  // Everything that needs no window comes before Qt looks for a display.
  const auto options = ParseOptions(argc, argv);
  if (!options) return kExitUsage;
  if (!UseLanguage(options->language)) {
    std::cerr << "velmora-updater: the English texts are not installed; the window speaks "
                 "Russian\n";
  }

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

  if (!DisplayNamed(argc, argv)) {
    TellNoDisplay();
    return kExitNoDisplay;
  }
  g_before_start = qInstallMessageHandler(&FailedStart);
  QApplication app(argc, argv);
  qInstallMessageHandler(g_before_start);
  QApplication::setApplicationName(QStringLiteral("velmora-updater"));
  QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
  QApplication::setWindowIcon(WindowIcon());
  UseLanguageInQt(app, options->language);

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
  RemoveStaleSessionFolders(options->work_folder);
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
