// velmora-updater: the desktop program. Opens the main window, starts the
// device search and runs until the window closes.
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMetaObject>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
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
  const auto asked = FindLanguageOption(argc, argv);
  if (!asked) {
    std::cerr << "velmora-updater: " << asked.error() << "\n";
    return std::nullopt;
  }
  options.language = asked->value_or(LanguageFromLocale());
  const std::string folder_asked = parser.value(set.work_dir).toStdString();
  if (parser.isSet(set.work_dir) && folder_asked.empty()) {
    std::cerr << "velmora-updater: the work folder must not be empty\n";
    return std::nullopt;
  }
  const auto folder = ResolveWorkFolder(folder_asked);
  if (!folder) {
    std::cerr << "velmora-updater: " << folder.error() << "\n";
    return std::nullopt;
  }
  options.work_folder = *folder;
  for (const QString& text : parser.values(set.simulate)) {
    auto spec = sim::ParseSimulateSpec(text.toStdString());
    if (!spec) {
      std::cerr << "velmora-updater: " << spec.error() << "\n";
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
  // A missing catalogue was told at the first choice.
  (void)UseLanguage(language);
  if (!InstallQtTranslations(app, CurrentLanguage())) {
    std::cerr << "velmora-updater: Qt's Russian texts are not installed (Debian: "
                 "qt6-translations-l10n); the file dialog speaks English\n";
  }
}

void TellNoDisplay() {
  // Chosen again: a QApplication that failed to start has set the locale anew.
  (void)UseLanguage(CurrentLanguage());  // the catalogue, if any, was found before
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
// cannot start, Qt starts on the stand-in (QtCommandLine) and the program
// says so.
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

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
// A platform that starts without any display. When none of the platforms Qt
// tries starts (a display that is named but does not answer), Qt ends the
// program from within QApplication's constructor. With this one tried last
// Qt starts on it instead, and the program says what to do and returns.
constexpr const char* kStandIn = "minimal";

std::string PlatformName(std::string_view entry) {
  return std::string(entry.substr(0, entry.find(':')));  // "xcb:option=value"
}

// The platforms Qt tries when neither -platform nor QT_QPA_PLATFORM names
// one, as Qt 6 chooses them: Wayland first in a Wayland session, then X11.
std::string QtsOwnPlatforms() {
  const char* session = std::getenv("XDG_SESSION_TYPE");
  const bool wayland =
      EnvironmentNames("WAYLAND_DISPLAY") || (session && std::string_view(session) == "wayland");
  return wayland ? "wayland;xcb" : "xcb";
}
#endif

// The command line Qt is given: the program's own, with the stand-in
// platform added last to the platforms Qt is to try (on systems whose
// platforms need a display). The strings live as long as the application.
class QtCommandLine {
 public:
  QtCommandLine(int argc, char** argv) : args_(argv, argv + argc) {
    AddStandIn(argc, argv);
    for (std::string& arg : args_) pointers_.push_back(arg.data());
    pointers_.push_back(nullptr);
    argc_ = static_cast<int>(args_.size());
  }
  QtCommandLine(const QtCommandLine&) = delete;
  QtCommandLine& operator=(const QtCommandLine&) = delete;

  int& argc() { return argc_; }
  char** argv() { return pointers_.data(); }
  // Whether Qt started on the stand-in: none of the platforms asked for could start.
  bool OnStandIn() const {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    return stand_in_added_ && QGuiApplication::platformName() == QLatin1String(kStandIn);
#else
    return false;
#endif
  }

 private:
  void AddStandIn(int argc, char** argv) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    int value_at = -1;  // the value of the last -platform, which Qt takes
    for (int i = 1; i + 1 < argc; ++i) {
      const std::string_view arg = argv[i];
      if (arg == "-platform" || arg == "--platform") value_at = i + 1;
    }
    const char* variable = std::getenv("QT_QPA_PLATFORM");
    std::string platforms = value_at > 0            ? args_[value_at]
                            : variable && *variable ? std::string(variable)
                                                    : QtsOwnPlatforms();
    for (std::size_t from = 0; from <= platforms.size();) {
      const std::size_t end = std::min(platforms.find(';', from), platforms.size());
      // Asked for: it is the user's platform, not a stand-in.
      if (PlatformName(std::string_view(platforms).substr(from, end - from)) == kStandIn) return;
      from = end + 1;
    }
    platforms += platforms.empty() ? std::string(kStandIn) : std::string(";") + kStandIn;
    if (value_at > 0) {
      args_[value_at] = platforms;
    } else {
      // Right after the program's name: Qt reads its options wherever they stand.
      args_.insert(args_.begin() + 1, {"-platform", platforms});
    }
    stand_in_added_ = true;
#else
    static_cast<void>(argc);
    static_cast<void>(argv);
#endif
  }

  std::vector<std::string> args_;
  std::vector<char*> pointers_;
  int argc_ = 0;
  bool stand_in_added_ = false;
};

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
    // No device at all: nothing that could be refused.
    virtual_backend = sim::AttachSimulatedDevices({}).value();
  } else if (!options->simulate.empty()) {
    // A virtual device that cannot be built (an image folder of another
    // model, say) is a usage error, as on the command line.
    auto attached = sim::AttachSimulatedDevices(options->simulate);
    if (!attached) {
      std::cerr << "velmora-updater: --simulate: " << attached.error() << "\n";
      return kExitUsage;
    }
    virtual_backend = std::move(*attached);
  }

  if (!DisplayNamed(argc, argv)) {
    TellNoDisplay();
    return kExitNoDisplay;
  }
  QtCommandLine qt_command_line(argc, argv);
  QApplication app(qt_command_line.argc(), qt_command_line.argv());
  if (qt_command_line.OnStandIn()) {
    // Qt has said why each platform asked for could not start.
    TellNoDisplay();
    return kExitNoDisplay;
  }
  QApplication::setApplicationName(QStringLiteral("velmora-updater"));
  QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
  QApplication::setWindowIcon(WindowIcon());
  UseLanguageInQt(app, options->language);

  // Recording wraps whatever backend the window uses.
  std::shared_ptr<PassThroughBackend> backend =
      virtual_backend ? std::shared_ptr<PassThroughBackend>(virtual_backend) : MakeHostBackend();
  std::shared_ptr<RecordingBackend> recorder;
  if (!options->record.empty()) {
    recorder = std::make_shared<RecordingBackend>(
        backend, options->record, std::string("velmora-updater ") + VELMORA_VERSION,
        [](const std::string& problem) { std::cerr << "velmora-updater: " << problem << "\n"; });
    backend = recorder;
  }
  // A replay that stops matching ends the program: the replay refuses every
  // command from then on, the recording is finished, and the window's event
  // loops end (Qt's exit belongs to the UI thread: it is posted there). The
  // window's threads are then stopped and joined below, as when it closes.
  std::atomic<bool> replay_mismatch{false};
  if (virtual_backend) {
    sim::OnReplayMismatch(
        *virtual_backend,
        [weak = std::weak_ptr(recorder), &replay_mismatch](const std::string& message) {
          // A recording that cannot be finished has told its handler why.
          if (auto recording = weak.lock()) (void)recording->Finish();
          std::cerr << "velmora-updater: " << message << "\n";
          std::fflush(nullptr);
          replay_mismatch = true;
          QMetaObject::invokeMethod(
              qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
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
  // A window that closed through its own ways (its buttons, Esc, the close
  // box, the screenshots' end) has ended its threads and dealt with its files;
  // one whose loop was ended otherwise does so here, as the close box does.
  if (!shell.window.m_bClosed) CloseMainWindow(shell.window, false);
  // Every command the threads sent is in the recording (a problem has been told).
  if (recorder) (void)recorder->Finish();
  if (replay_mismatch) return 1;
  return screenshots ? result : 0;
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) { return velmora::Run(argc, argv); }
