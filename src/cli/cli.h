// velmora-cli: the jobs of the window without a window. Each verb lives in a
// file of its own and registers itself here.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

namespace velmora::cli {

enum ExitCode {
  kExitOk = 0,
  kExitFailure = 1,
  kExitNothingToDo = 2,
  kExitNoDevice = 3,
  kExitNoDeviceNoAccess = 4,
  kExitUsage = 64,
};

struct GlobalOptions {
  std::vector<std::string> simulate;
  std::string work_dir;
  std::string record;            // write every device command to this file
  unsigned command_timeout = 5;  // seconds per device command
  bool json = false;
};

// Adds the verb's subcommand and returns what runs it.
using VerbSetup = std::function<std::function<int()>(CLI::App& app, GlobalOptions& options)>;

struct VerbRegistration {
  VerbRegistration(int order, VerbSetup setup);
};

struct RegisteredVerb {
  int order;
  VerbSetup setup;
};
std::vector<RegisteredVerb>& Verbs();

// Refuses an empty option value ("--work-dir ''") as a usage error.
CLI::Validator NonEmpty();

// Exit code when no device answered: 4 when some drive refused us for lack of rights.
int NoDeviceExitCode();
// Scans until a device answers (once, or every second with wait); the drive or -1.
// Prints what to do when a drive could not be opened for lack of rights.
int FindDevice(bool wait);

}  // namespace velmora::cli
