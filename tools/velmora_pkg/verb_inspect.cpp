// velmora-pkg inspect: prints a package's layout and versions, and every inconsistency.
#include <filesystem>
#include <iostream>
#include <memory>

#include "pkg.h"
#include "platform/utf8_path.h"
#include "packaging/package_inspector.h"

namespace velmora::pkg {

// The runner reads the whole package into memory and prints the full report even when it lists
// problems; only the exit code tells the two outcomes apart.
Runner AddInspect(CLI::App& app) {
  struct Options {
    std::string file;
    int model = 0;
  };
  auto o = std::make_shared<Options>();
  auto* cmd = app.add_subcommand("inspect", "Print a package's header, components and versions");
  // No existence check here, so a missing file is reported by ReadWholeFile with kExitProblem, not
  // as a usage error.
  cmd->add_option("FILE", o->file, "Package file")->required();
  cmd->add_option("--model", o->model, "Read the layout of this model, whatever the name says")
      ->check(CLI::Range(1, 23));
  return [o]() -> int {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(o->file, &bytes, &error)) {
      std::cerr << "velmora-pkg inspect: " << error << "\n";
      return kExitProblem;
    }
    const auto name = Utf8Text(Utf8Path(o->file).filename());
    // The model is 0 when --model was left out, a value the range check keeps users from passing
    // themselves.
    const auto report = packaging::InspectPackage(name, bytes, o->model);
    std::cout << packaging::FormatReport(report);
    return report.problems.empty() ? kExitOk : kExitProblem;
  };
}

}  // namespace velmora::pkg
