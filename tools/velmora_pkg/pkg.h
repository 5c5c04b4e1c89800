// velmora-pkg: builds, inspects and publishes update packages, serves a
// published tree, and summarises device recordings. One file per verb; each
// adds its subcommand here.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::pkg {

enum ExitCode { kExitOk = 0, kExitProblem = 1, kExitUsage = 64 };

using Runner = std::function<int()>;
Runner AddBuild(CLI::App& app);
Runner AddInspect(CLI::App& app);
Runner AddPublish(CLI::App& app);
Runner AddServe(CLI::App& app);
Runner AddReplayInfo(CLI::App& app);

// Whole-file helpers; false with the reason in *error.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error);
bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                    std::string* error);

// CLI::ExistingFile with the name read as UTF-8: CLI11's own check looks the
// name up in the system's narrow code page, which on Windows garbles every
// name that is not ASCII.
CLI::Validator ExistingFile();

}  // namespace velmora::pkg
