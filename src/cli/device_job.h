// One device's work in a run over several (update --all, watch): identify
// it, update it when asked, and keep what its report line and JSON object
// are made of. Finding the devices, their folders, the run's packages and
// the threads are the station's (station/).
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "cli/multi_device.h"
#include "cli/update_verb.h"
#include "device/device_session.h"
#include "device/job_events.h"
#include "station/station_packages.h"

namespace velmora::cli {

// The run's packages as the options give them (a local file, or the
// server's of each model); why a model's download failed goes to stderr.
std::unique_ptr<StationPackages> MakeStationPackages(const GlobalOptions& options,
                                                     const UpdateOptions& update);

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
                          StationPackages* packages, DeviceSession& session, DeviceBoard& board,
                          CancelToken& cancel, bool reread,
                          std::atomic<bool>* writing = nullptr);

// Exit code over the devices that took part (0/1/2 each): 3 or 4 when none did.
int CombinedExitCode(const std::vector<int>& codes, bool access_denied);

// "v03.00" style versions of a device, for a report line.
std::string VersionsText(const DeviceIdentity& identity);

}  // namespace velmora::cli
