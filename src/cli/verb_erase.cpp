// velmora-cli erase: the service ERASE command. Overwrites the device's whole
// data memory (voice pack, database, signature block, and on models 8 and
// above the menu settings) with 0xFF. Refused without --yes.
#include <iostream>
#include <memory>

#include "cli/backup_options.h"
#include "cli/cli.h"
#include "cli/connect_device.h"
#include "cli/console_status.h"
#include "cli/interrupt.h"
#include "cli/json_output.h"
#include "device/result_codes.h"
#include "device/device_session.h"
#include "device/model_catalogue.h"
#include "device/scsi_device.h"
#include "engine/data_erase.h"

namespace velmora::cli {
namespace {

// The erase's stable codes: how the job ended, the data memory's code, and
// the failure (null when the erase did what it was asked, or had nothing to do).
void AddEraseCodes(Json& json, StableCode code, std::string_view failure_text,
                   const std::optional<DeviceErrorInfo>& device_error = std::nullopt) {
  json["outcome"] = CodeJson(code);
  json["results"] = ResultsJson({{"data", code}});
  // Only these two codes count as no failure. kNotPresent therefore gives a null "failure", while
  // kRefused and kStopped give a filled one.
  const bool failed = code != StableCode::kUpdated && code != StableCode::kNotPresent;
  json["failure"] = failed ? FailureJson(code, failure_text) : Json(nullptr);
  // A device error seen during an erase that ended well is left out, so "device_error" is never
  // set while "failure" is null.
  json["device_error"] = DeviceErrorJson(failed ? device_error : std::nullopt);
}

struct EraseOptions {
  bool yes = false;
  bool wait = false;
};

// Asks for --yes before it looks for a device, so a run without it touches nothing. After that
// there are four ends: no data memory, refused before writing, stopped part way, and erased.
int RunErase(const GlobalOptions& options, const EraseOptions& erase) {
  if (!erase.yes) {
    std::cerr << "velmora-cli: erase overwrites the device's whole data memory (voice pack, "
                 "database, signature block, menu settings) with 0xFF and cannot be undone; "
                 "add --yes to go ahead\n";
    return kExitUsage;
  }
  const auto session = ConnectDevice(options, erase.wait);
  if (!session) return session.FailureCode();
  // The size comes from the model's catalogue entry; zero means the model has no data memory, and
  // the run ends before a backup is made.
  const std::uint32_t size = session->Model().data_area_size;
  if (size == 0) {
    if (options.json) {
      // The model has no data memory: nothing to erase, nothing failed.
      Json json = Json::object();
      json["erased_blocks"] = 0;
      AddEraseCodes(json, StableCode::kNotPresent, "");
      std::cout << JsonLine(json) << "\n";
    } else {
      std::cout << "Model " << static_cast<int>(session->identity.nModel)
                << " has no data memory; nothing erased.\n";
    }
    return kExitNothingToDo;
  }
  int result = 0;
  CancelToken cancel;
  std::optional<DeviceErrorInfo> device_error;
  {
    // The block ends the console status, the observer and the guard before the final messages are
    // printed.
    ConsoleStatus status;
    ConsoleJobObserver observer(status, {});
    WriteGuard guard(cancel);
    BackupMade backup;
    // Returns 0 when the whole memory was erased. kCodeBackupFailed means nothing was written yet;
    // any other value means it stopped part way.
    result = EraseDataMemory(*session, BackupPolicyOf(options), observer, cancel, &backup);
    // Copied out now, because the observer is gone after this block and the failure report below
    // still needs it.
    device_error = observer.DeviceError();
    // Closes the progress line first, so the messages that follow start on a line of their own.
    status.FinishLine();
    if (result == kCodeBackupFailed) {
      TellBackupFailed(backup);
      if (options.json) {
        const std::string problem = backup.problem.empty() ? "the user chose not to go on"
                                                           : "backup failed: " + backup.problem;
        Json json = Json::object();
        json["erased_blocks"] = nullptr;
        json["result"] = CodeJson(StableCode::kRefused);
        json["problem"] = problem;
        AddEraseCodes(json, StableCode::kRefused, problem);
        std::cout << JsonLine(json) << "\n";
      }
      return kExitFailure;
    }
  }
  if (result != 0) {
    // The result alone does not tell a stop asked for by the user from a lost connection; the
    // cancel token does, and it picks both the message and the JSON code.
    const bool stopped = cancel.Cancelled();
    std::cerr << (stopped ? "velmora-cli: stopped at your request"
                          : "velmora-cli: the device stopped taking blocks")
              << "; the data memory is only partly erased\n";
    if (device_error && !options.json) std::cerr << DeviceErrorLine(*device_error) << "\n";
    if (options.json) {
      const StableCode code = stopped ? StableCode::kStopped : StableCode::kConnectionLost;
      Json json = Json::object();
      // Null and not 0: some blocks may be erased, but their number is not known here.
      json["erased_blocks"] = nullptr;
      json["result"] = CodeJson(code);
      json["status"] = DisplayText(StableCodeText(code));
      AddEraseCodes(json, code, StableCodeText(code), device_error);
      std::cout << JsonLine(json) << "\n";
    }
    return kExitFailure;
  }
  // Worked out from the model's size, not counted during the job, which holds because only a
  // complete erase gets here. A memory of ten times kBlockSize reports 10.
  const int blocks = static_cast<int>(size / kBlockSize);
  if (options.json) {
    Json json = Json::object();
    json["erased_blocks"] = blocks;
    AddEraseCodes(json, StableCode::kUpdated, "");
    std::cout << JsonLine(json) << "\n";
  } else {
    std::cout << "Data memory erased: " << blocks << " blocks of 0xFF.\n";
  }
  return kExitOk;
}

const VerbRegistration registration(80, [](CLI::App& app, GlobalOptions& options) {
  // Shared by the parser, which sets the flags after this function has returned, and the verb,
  // which reads them when it runs.
  auto erase = std::make_shared<EraseOptions>();
  auto* sub = app.add_subcommand(
      "erase", "Overwrite the device's whole data memory with 0xFF (the ERASE button)");
  sub->add_flag("--yes", erase->yes, "Confirm that the data memory is to be erased");
  sub->add_flag("--wait", erase->wait, "Wait until a device answers");
  return [&options, erase] { return RunErase(options, *erase); };
});

}  // namespace
}  // namespace velmora::cli
