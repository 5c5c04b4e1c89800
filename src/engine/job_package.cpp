/*
 * Copies the accepted package's path, firmware field and staging folder into one global, and works
 * out the database address from that copy and the current model.
 */
#include "engine/job_package.h"

#include "device/shared_state.h"
#include "engine/package_header.h"
#include "packages/package_state.h"

namespace velmora {

JobPackage g_JobPackage;

void TakeJobPackage() {
  g_JobPackage.path = g_strPackagePath.Get();
  g_JobPackage.fw_field = acPackageFwVersion.Get();
  g_JobPackage.staging_folder = g_strPackageStagingFolder.Get();
}

std::uint32_t GetPackageDbAddress() {
  return PackageDbAddressFor(g_Device.nModel, g_JobPackage.fw_field);
}

}  // namespace velmora
