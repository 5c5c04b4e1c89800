#include "versions/read_installed_versions.h"

#include "device/model_catalogue.h"
#include "device/shared_state.h"
#include "versions/flash_dump.h"
#include "versions/installed_versions.h"

namespace velmora {

void ReadInstalledVersions(WindowPort* port) {
  const ModelInfo& model = ModelFor(g_Device.nModel);
  // Codes without a model have no memory sizes: nothing is read for them.
  if (model.fw_area_size == 0) return;
  g_strFwDumpPath = DumpFirmwareArea(kFwDumpName);
  IdentifyFirmwareVersion(g_strFwDumpPath);
  if (model.data_area_size == 0) return;
  g_strDataDumpPath = DumpDataArea(kDataDumpName, port);
  IdentifyDataVersions(g_strDataDumpPath);
}

std::vector<IncompleteRange> IncompleteDumpRanges() {
  std::vector<IncompleteRange> incomplete;
  const std::pair<const std::string*, const char*> dumps[] = {{&g_strFwDumpPath, kFwDumpName},
                                                              {&g_strDataDumpPath, kDataDumpName}};
  for (const auto& [path, name] : dumps) {
    if (path->empty()) continue;
    for (const auto& range : UntrustedRanges(*path)) incomplete.push_back({name, range});
  }
  return incomplete;
}

}  // namespace velmora
