#include <algorithm>
#include <iostream>

#include "cli/cli.h"
#include "device/scsi_backend.h"
#include "platform/console.h"
#include "platform/work_folder.h"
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

int Run(int argc, char** argv) {
  CLI::App app{
      "velmora-cli: find a Velmora device on USB, read its versions, update it and edit its "
      "menu settings"};
  app.set_version_flag("--version", std::string("velmora-cli ") + VELMORA_VERSION);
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
  app.add_flag("--json", options.json, "Print one JSON object instead of text");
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

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }

  SetCommandTimeoutSeconds(options.command_timeout);
  std::string folder_error;
  if (!options.work_dir.empty() ? !SetWorkFolderOverride(options.work_dir, &folder_error)
                                : !ResolveWorkFolder(&folder_error)) {
    std::cerr << "velmora-cli: " << folder_error << "\n";
    return kExitFailure;
  }
  if (!options.simulate.empty()) {
    std::vector<sim::SimulateSpec> specs;
    for (const auto& text : options.simulate) {
      std::string error;
      auto spec = sim::ParseSimulateSpec(text, &error);
      if (!spec) {
        std::cerr << "velmora-cli: " << error << "\n";
        return kExitUsage;
      }
      specs.push_back(*spec);
    }
    std::string error;
    if (!sim::AttachSimulatedDevices(specs, &error)) {
      std::cerr << "velmora-cli: --simulate: " << error << "\n";
      return kExitUsage;
    }
  }

  for (auto& [subcommand, runner] : runners) {
    if (subcommand->parsed()) return runner();
  }
  return kExitUsage;
}

}  // namespace
}  // namespace velmora::cli

int main(int argc, char** argv) {
  const velmora::ConsoleSetup console;
  return velmora::cli::Run(argc, argv);
}
