// velmora-cli: the jobs of the window without a window. Each verb lives in a
// file of its own and registers itself here.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/drive_scan.h"
#include "device/scsi_backend.h"
#include "platform/program_settings.h"

namespace velmora::cli {

enum ExitCode {
  kExitOk = 0,
  kExitFailure = 1,
  kExitNothingToDo = 2,
  kExitNoDevice = 3,
  kExitNoDeviceNoAccess = 4,
  kExitDeviceInUse = 5,  // no device we could use: another program has it
  kExitUsage = 64,
};

struct GlobalOptions {
  std::vector<std::string> simulate;
  std::string work_dir;
  std::string record;            // write every device command to this file
  unsigned command_timeout = 5;  // seconds per device command
  bool json = false;
  bool no_backup = false;  // no backup before this run's writes
  std::string label;       // stored in the backups of this run (a shop's order number)
  int drive = -1;          // --drive N: only this drive; -1 any

  // Settled once the command line is read, before a verb runs.
  std::shared_ptr<PassThroughBackend> backend;  // the host's, or the virtual devices'
  std::string work_folder;                      // ending in a separator
  ProgramSettings settings;                     // velmora-updater.ini of the work folder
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

// Exit code when no device answered: 5 when another program has the device
// on some drive, 4 when some drive that could be the device refused us for
// lack of rights.
int NoDeviceExitCode(const GlobalOptions& options);
// Scans until a device answers (once, or every second with wait). Prints
// what to do when a drive could not be opened for lack of rights, and which
// drive's device another program has (wait tries it again every second).
std::optional<FoundDrive> FindDevice(const GlobalOptions& options, bool wait);

// Tells how to get the rights to the drives (the udev rule, or an
// administrator's console on Windows), on stderr.
void PrintAccessHint();
// Says that another program has the device on the drive, on stderr.
void PrintDeviceInUse(int drive);

}  // namespace velmora::cli
