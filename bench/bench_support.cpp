#include "bench_support.h"

#include <fstream>
#include <random>

#include "device/drive_slots.h"
#include "device/scsi_backend.h"
#include "device/shared_state.h"
#include "engine/package_header.h"
#include "packages/package_state.h"
#include "platform/work_folder.h"
#include "res/resource.h"
#include "sim/content_generator.h"
#include "sim/package_builder.h"
#include "versions/dump_integrity.h"
#include "versions/read_installed_versions.h"

namespace velmora::bench {

bool NullWindowPort::IsChecked(int id) {
  return id == IDC_RADIO_FULL_UPDATE || id == IDC_CHECK_VERIFY || id == IDC_RADIO_SOURCE_LOCAL;
}

Bench::Bench() {
  std::random_device rd;
  work_ = std::filesystem::temp_directory_path() / ("velmora-bench-" + std::to_string(rd()));
  std::filesystem::create_directories(work_);
  SetWorkFolderOverride(work_.string());
  backend_ = std::make_shared<VirtualBackend>();
  SetBackend(backend_);
}

Bench::~Bench() {
  SetBackend(nullptr);
  ClearWorkFolderOverride();
  std::error_code ec;
  std::filesystem::remove_all(work_, ec);
}

std::shared_ptr<sim::VirtualDevice> Bench::PrepareDevice(int model, unsigned latency_us) {
  ResetSharedState();
  ClearDriveSlots();
  ClearAllDumpIntegrity();
  sim::ComponentVersions old_versions;
  old_versions.fw = {0, 2, 0, 0};
  old_versions.voice = {0, 0, 0, 5};
  old_versions.db = {'1', '0', '2', '1', '0', '1', '0', '1'};
  old_versions.sig = {0, 0, 0, 3};
  auto device = sim::MakeGeneratedDevice(model, old_versions, 11);
  backend_->Attach(0, device);
  g_Device.nModel = static_cast<std::int8_t>(model);
  g_nDeviceDrive = 0;
  ReadInstalledVersions(nullptr);
  g_bDeviceFound = 1;
  device->SetLatency(std::chrono::microseconds(latency_us));
  device->ClearLog();
  return device;
}

std::shared_ptr<sim::VirtualDevice> Bench::PrepareModel8Update(unsigned latency_us) {
  auto device = PrepareDevice(8, 0);
  ResetPackageState();
  g_PackageHeader = {};
  sim::ComponentVersions new_versions;  // the builder's defaults: v03.00, v00.06, 220115, v00.04
  const auto package = sim::BuildPackage(8, new_versions, 12);
  const auto path = work_ / package.name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(package.bytes.data()),
             static_cast<std::streamsize>(package.bytes.size()));
  g_strPackagePath = path.string();
  acPackageFwVersion = std::array<char, 4>{'0', '3', '0', '0'};
  g_bPackageReady = 1;
  g_nJob = JOB_FIRMWARE;
  device->SetLatency(std::chrono::microseconds(latency_us));
  device->ClearLog();
  return device;
}

}  // namespace velmora::bench
