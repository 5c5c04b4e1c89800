// The pieces of velmora-cli update that the runs over several devices
// (update --all, watch) share with the run over one.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "cli/cli.h"
#include "cli/console_status.h"
#include "cli/json_output.h"
#include "engine/full_update.h"

namespace velmora::cli {

struct UpdateOptions {
  std::string package;
  bool no_verify = false;
  bool server = false;
  bool dry_run = false;
  bool all = false;
  int voice = -1;  // -1: the first variant the model offers
  std::string server_host;
};

// Exactly one of PACKAGE and --server, a usable server host; says on
// standard error what is wrong.
bool CheckUpdateSource(const GlobalOptions& options, const UpdateOptions& update,
                       std::string_view verb);

// The voice variant of a server download: the first the model offers unless
// one was asked for, which the model must offer (as the window's list does).
bool ChooseVoice(int model, int* voice);

// What the window shows when the job is over, on the console.
void ShowEnd(ConsoleStatus& status, const UpdateResult& result);

// 0 updated, 1 failed, 2 nothing to do.
int UpdateExitCode(const UpdateResult& result, int model);

// The result of one device: per component its text, the status line, the
// message, what was written and touched.
void AddResultFields(Json& json, const ConsoleStatus& status, int model,
                     const UpdateResult& result);
// Its stable codes: "outcome", "results" (each component of the model) and
// "failure" (null unless the update failed).
void AddResultCodes(Json& json, const ConsoleStatus& status, int model,
                    const UpdateResult& result);
void PrintResultText(std::ostream& out, const ConsoleStatus& status, int model,
                     const UpdateResult& result);
// The same for a job refused before it began: every component "refused".
void AddRefusalFields(Json& json, std::string_view status, std::string_view message);
void AddRefusalCodes(Json& json, int model, std::string_view status, std::string_view message);
void PrintRefusalText(std::ostream& out, std::string_view status, std::string_view message);

// update --all.
int RunUpdateAll(const GlobalOptions& options, const UpdateOptions& update);

}  // namespace velmora::cli
