/*
 * Runs each dump and its identification in turn, firmware before data, because the firmware result
 * can decide where the database is looked for.
 */
#include "versions/read_installed_versions.h"

#include "device/device_session.h"
#include "device/job_events.h"
#include "device/model_catalogue.h"
#include "versions/flash_dump.h"
#include "versions/installed_versions.h"

namespace velmora {

void ReadInstalledVersions(DeviceSession& session, JobObserver& observer,
                           const CancelToken* stop) {
  const ModelInfo& model = session.Model();
  // Codes without a model have no memory sizes: nothing is read for them.
  if (model.fw_area_size == 0) return;
  // The path is set even when blocks failed or a stop came, so identification still runs and
  // relies on the session's integrity record.
  session.fw_dump_path = DumpFirmwareArea(session, kFwDumpName, stop);
  IdentifyFirmwareVersion(session.identity, session.Integrity(), session.fw_dump_path);
  // After a stop data_dump_path keeps its earlier value.
  if (model.data_area_size == 0 || (stop && stop->Cancelled())) return;
  session.data_dump_path = DumpDataArea(session, kDataDumpName, observer, stop).path;
  IdentifyDataVersions(session.identity, session.Integrity(), session.data_dump_path);
}

bool IdentifyDeviceAgain(DeviceSession& session, JobObserver& observer) {
  if (!session.IdentifyAgain()) return false;
  // No stop token is passed, so this reading cannot be cancelled.
  ReadInstalledVersions(session, observer);
  return true;
}

std::vector<IncompleteRange> IncompleteDumpRanges(const DeviceSession& session) {
  std::vector<IncompleteRange> incomplete;
  const std::pair<const std::string*, const char*> dumps[] = {
      {&session.fw_dump_path, kFwDumpName}, {&session.data_dump_path, kDataDumpName}};
  for (const auto& [path, name] : dumps) {
    // An empty path means that no dump was recorded in the session, so there are no ranges to ask
    // for.
    if (path->empty()) continue;
    for (const auto& range : session.Integrity().UntrustedRanges(*path)) {
      incomplete.push_back({name, range});
    }
  }
  return incomplete;
}

}  // namespace velmora
