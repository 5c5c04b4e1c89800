#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <set>
#include <string>

#include "cli/cli.h"
#include "cli/interrupt.h"
#include "cli/terminal_text.h"
#include "device/recording_backend.h"
#include "device/session_folder.h"
#include "device/scsi_backend.h"
#include "platform/console.h"
#include "platform/language.h"
#include "platform/program_settings.h"
#include "platform/work_folder.h"
#include "sim/replay_target.h"
#include "sim/simulate_spec.h"

namespace velmora::cli {

std::vector<RegisteredVerb>& Verbs() {
  static std::vector<RegisteredVerb> verbs;
  return verbs;
}

VerbRegistration::VerbRegistration(int order, VerbSetup setup) {
  Verbs().push_back({order, std::move(setup)});
}

CLI::Validator NonEmpty() {
  return CLI::Validator(
      [](std::string& value) { return value.empty() ? std::string("must not be empty") : ""; }, "",
      "NONEMPTY");
}

namespace {

// A label is one line of text a manifest and a terminal can carry as it is.
CLI::Validator LabelText() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        if (value.empty() || value.size() > 200) return "must be 1 to 200 bytes long";
        if (TerminalText(value) != value) return "must be text without control characters";
        return "";
      },
      "", "LABEL");
}

int Run(int argc, char** argv) {
  // The language comes first: every text after this, help included, is in it.
  const auto asked = FindLanguageOption(argc, argv);
  if (!asked) {
    std::cerr << "velmora-cli: " << asked.error() << "\n";
    return kExitUsage;
  }
  if (!UseLanguage(asked->value_or(LanguageFromLocale()))) {
    std::cerr << "velmora-cli: no English catalogue found; the texts stay Russian\n";
  }
  CLI::App app{
      "velmora-cli: find a Velmora device on USB, read its versions, update it and edit its "
      "menu settings"};
  app.set_version_flag("--version", std::string("velmora-cli ") + VELMORA_VERSION);
  // Options are written as on Linux on every system: on Windows "/tmp/x" is
  // a path like any other, not the option "tmp".
  app.allow_windows_style_options(false);
  GlobalOptions options;
  // Global options may also follow the verb ("velmora-cli scan --json"): a
  // verb hands what it does not know to the program's own options.
  app.fallthrough();
  app.add_option("--simulate", options.simulate,
                 "Attach a virtual device instead of using real drives: "
                 "MODEL[,key=value...] (see README); may be given several times")
      ->type_name("SPEC")
      ->allow_extra_args(false)
      ->check(NonEmpty());
  app.add_option("--work-dir", options.work_dir,
                 "Folder for dumps, downloads and settings (default: the program's folder when "
                 "a portable copy, else $XDG_STATE_HOME/velmora-updater)")
      ->type_name("DIR")
      ->check(NonEmpty());
  app.add_option("--record", options.record,
                 "Write every command sent to a device, with its answer, to FILE (for a bug "
                 "report; replay it with --simulate replay=FILE)")
      ->type_name("FILE")
      ->check(NonEmpty());
  std::string lang;  // chosen above; named here for the help and the parser
  app.add_option("--lang", lang,
                 "Language of the texts: ru or en (default: from LANGUAGE, LC_ALL, LC_MESSAGES, "
                 "LANG; Russian unless they name English)")
      ->type_name("ru|en")
      ->check(CLI::IsMember({"ru", "en"}));
  app.add_option("--drive", options.drive,
                 "Work with the device on drive N (0-25) only; without it the lowest drive that "
                 "answers")
      ->type_name("N")
      ->check(CLI::Range(kFirstDrive, kLastDrive));
  app.add_flag("--json", options.json, "Print one JSON object instead of text");
  app.add_flag("--no-backup", options.no_backup,
               "Take no backup of the device before this run writes to it");
  app.add_option("--label", options.label,
                 "A label (a shop's order number, say) stored in the backups this run takes "
                 "and shown by \"backups\"; \"restore --label TEXT\" restores the one backup "
                 "carrying it")
      ->type_name("TEXT")
      ->check(LabelText());
  app.add_option("--command-timeout", options.command_timeout,
                 "Seconds one device command may take before it counts as failed (1-600, "
                 "default 5)")
      ->type_name("SECONDS")
      ->check(CLI::Range(kMinCommandTimeoutSeconds, kMaxCommandTimeoutSeconds));
  app.require_subcommand(1);

  auto& verbs = Verbs();
  std::sort(verbs.begin(), verbs.end(), [](auto& a, auto& b) { return a.order < b.order; });
  std::vector<std::pair<CLI::App*, std::function<int()>>> runners;
  for (auto& verb : verbs) {
    const auto before = app.get_subcommands({}).size();
    auto runner = verb.setup(app, options);
    auto subcommands = app.get_subcommands({});
    if (subcommands.size() > before) runners.emplace_back(subcommands.back(), std::move(runner));
  }

  // A word where the verb belongs that names none: say which, not only that
  // a verb is missing.
  {
    const std::set<std::string> with_value{"--simulate", "--work-dir", "--record", "--lang",
                                           "--drive",    "--label",    "--command-timeout"};
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (with_value.count(arg)) {
        ++i;
        continue;
      }
      if (arg.empty() || arg[0] == '-') continue;
      bool known = false;
      std::string verbs;
      for (const auto* sub : app.get_subcommands({})) {
        known = known || sub->get_name() == arg;
        verbs += (verbs.empty() ? "" : ", ") + sub->get_name();
      }
      if (!known) {
        std::cerr << "velmora-cli: unknown verb \"" << TerminalText(arg) << "\"; the verbs are "
                  << verbs << " (velmora-cli --help)\n";
        return kExitUsage;
      }
      break;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }

  const auto folder = ResolveWorkFolder(options.work_dir);
  if (!folder) {
    std::cerr << "velmora-cli: " << folder.error() << "\n";
    return kExitFailure;
  }
  options.work_folder = *folder;
  RemoveStaleSessionFolders(options.work_folder);
  options.settings = LoadProgramSettings(options.work_folder);
  if (!options.settings.file_problem.empty()) {
    std::cerr << "velmora-cli: " << TerminalText(options.settings.file_problem) << "\n";
  }
  std::shared_ptr<VirtualBackend> simulated;
  if (!options.simulate.empty()) {
    std::vector<sim::SimulateSpec> specs;
    for (const auto& text : options.simulate) {
      auto spec = sim::ParseSimulateSpec(text);
      if (!spec) {
        std::cerr << "velmora-cli: " << spec.error() << "\n";
        return kExitUsage;
      }
      specs.push_back(*spec);
    }
    // A run that asked for virtual devices never falls back on real drives.
    auto attached = sim::AttachSimulatedDevices(specs);
    if (!attached) {
      std::cerr << "velmora-cli: --simulate: " << attached.error() << "\n";
      return kExitUsage;
    }
    simulated = std::move(*attached);
    options.backend = simulated;
  } else {
    options.backend = MakeHostBackend();
  }
  options.backend->SetCommandTimeout(options.command_timeout);

  // Recording wraps whatever backend the job uses; a replay that stops
  // matching ends the run there, with the recording finished.
  std::shared_ptr<RecordingBackend> recorder;
  if (!options.record.empty()) {
    recorder = std::make_shared<RecordingBackend>(
        options.backend, options.record, std::string("velmora-cli ") + VELMORA_VERSION,
        [](const std::string& problem) { std::cerr << "velmora-cli: " << problem << "\n"; });
    options.backend = recorder;
  }
  // A replay that stops matching ends the run: the replay refuses every
  // command from then on, so the job ends at its next command, having been
  // refused whatever it still sent; the program says why and nothing else.
  std::atomic<bool> replay_mismatch{false};
  if (simulated) {
    sim::OnReplayMismatch(*simulated, [weak = std::weak_ptr(recorder),
                                       &replay_mismatch](const std::string& message) {
      if (replay_mismatch.exchange(true)) return;
      // A recording that cannot be finished has told its handler why.
      if (auto recording = weak.lock()) (void)recording->Finish();
      std::cerr << "velmora-cli: " << message << "\n";
      std::fflush(nullptr);
      SilenceOutput();
    });
  }

  for (auto& [subcommand, runner] : runners) {
    if (!subcommand->parsed()) continue;
    const int code = runner();
    if (recorder) (void)recorder->Finish();  // a problem has been told already
    // A run that Ctrl+C stopped before its job's first write, or whose
    // replay stopped matching, has said so; the verb's own end is not its
    // outcome.
    if (const int stopped = StopExitCode()) return stopped;
    if (replay_mismatch) return kExitFailure;
    return code;
  }
  return kExitUsage;
}

}  // namespace
}  // namespace velmora::cli

int main(int argc, char** argv) {
  const velmora::ConsoleSetup console;
  return velmora::cli::Run(argc, argv);
}
