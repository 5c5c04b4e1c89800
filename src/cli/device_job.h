// One device's work in a run over several (update --all, watch): identify
// it, update it when asked, and keep what its report line and JSON object
// are made of.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "cli/multi_device.h"
#include "cli/update_verb.h"
#include "device/device_session.h"
#include "device/job_events.h"
#include "packages/package_choice.h"

namespace velmora::cli {

// The packages of a run: a local file checked against each device's model,
// or the server's package of each model, downloaded once for the whole run
// into the work folder's "update/<model>" and removed when the run ends.
class RunPackages {
 public:
  RunPackages(const GlobalOptions& options, const UpdateOptions& update);
  ~RunPackages();
  RunPackages(const RunPackages&) = delete;
  RunPackages& operator=(const RunPackages&) = delete;

  struct Pick {
    std::optional<PackageChoice> package;
    std::string skip;            // the device takes no part, and why
    std::string refusal_status;  // the job cannot start, and what the window would say
    std::string refusal_message;
  };
  // Thread-safe; a model's download happens once, whoever asks first.
  Pick For(int model);

 private:
  Pick Download(int model);

  const GlobalOptions& options_;
  const UpdateOptions& update_;
  std::mutex mutex_;
  std::map<int, Pick> picks_;
  std::string staging_root_;  // the run's "update" folder, once made
};

struct DeviceReport {
  int drive = -1;
  int model = 0;
  std::string name;
  DeviceIdentity before;
  std::optional<DeviceIdentity> after;  // identified afresh after a write
  bool identified = false;              // every version could be read
  bool updating = false;                // an update was asked for
  std::string skip;                     // took no part, and why
  bool refused = false;
  std::string refusal_status;
  std::string refusal_message;
  UpdateResult result;
  int code = kExitOk;  // 0 done, 1 failed, 2 nothing to do; skipped devices none
  double seconds = 0;
  Json json = Json::object();   // drive, model, name, then the result's fields
  Json codes = Json::object();  // the stable codes, added after everything else
  std::string text;             // the result's lines
};

// Identifies the session's device and, when packages are given, updates it.
// reread: identify again after a write so that "after" says what it now holds.
DeviceReport RunDeviceJob(const GlobalOptions& options, const UpdateOptions* update,
                          RunPackages* packages, DeviceSession& session, DeviceBoard& board,
                          CancelToken& cancel, bool reread,
                          std::atomic<bool>* writing = nullptr);

// Exit code over the devices that took part (0/1/2 each): 3 or 4 when none did.
int CombinedExitCode(const std::vector<int>& codes, bool access_denied);

// "v03.00" style versions of a device, for a report line.
std::string VersionsText(const DeviceIdentity& identity);

}  // namespace velmora::cli
