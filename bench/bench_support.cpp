/*
 * Sets up what a benchmark measures against: a virtual device at old versions, a session on it
 * and, for updates, a package file with newer versions. The backend and work folder last as long
 * as the Bench, while each prepare call replaces the session. A prepare call has to come before
 * Hand, which shares that session with a window.
 */
#include "bench_support.h"

#include <fstream>
#include <random>

#include "app/main_window.h"
#include "device/device_identity.h"
#include "res/resource.h"
#include "sim/generated_device.h"
#include "packaging/package_builder.h"
#include "versions/read_installed_versions.h"

namespace velmora::bench {

// SetChecked of this port stores nothing, so the answers are fixed: these three ids read as
// checked, any other as unchecked.
bool NullWindowPort::IsChecked(int id) {
  return id == IDC_RADIO_FULL_UPDATE || id == IDC_CHECK_VERIFY || id == IDC_RADIO_SOURCE_LOCAL;
}

Bench::Bench() {
  std::random_device rd;
  work_ = std::filesystem::temp_directory_path() / ("velmora-bench-" + std::to_string(rd()));
  std::filesystem::create_directories(work_);
  backend_ = std::make_shared<VirtualBackend>();
}

Bench::~Bench() {
  // The session is let go before the folder it works in is removed.
  session_.reset();
  std::error_code ec;
  std::filesystem::remove_all(work_, ec);
}

std::shared_ptr<sim::VirtualDevice> Bench::PrepareDevice(int model, unsigned latency_us) {
  packaging::ComponentVersions old_versions;
  old_versions.fw = {0, 2, 0, 0};
  old_versions.voice = {0, 0, 0, 5};
  old_versions.db = {'1', '0', '2', '1', '0', '1', '0', '1'};
  old_versions.sig = {0, 0, 0, 3};
  auto device = sim::MakeGeneratedDevice(model, old_versions, 11);
  backend_->Attach(0, device);
  session_ = std::make_shared<DeviceSession>(backend_, 0, Folder());
  session_->identity.nModel = static_cast<std::int8_t>(model);
  ReadInstalledVersions(*session_, NoObserver());
  // The latency comes after the version reads so that it does not slow them, and the log starts
  // empty for the measured job.
  device->SetLatency(std::chrono::microseconds(latency_us));
  device->ClearLog();
  return device;
}

std::shared_ptr<sim::VirtualDevice> Bench::PrepareModel8Update(unsigned latency_us) {
  auto device = PrepareDevice(8, 0);
  packaging::ComponentVersions new_versions;  // the builder's defaults: v03.00, v00.06, 220115, v00.04
  const auto package = packaging::BuildPackage(8, new_versions, 12);
  const auto path = work_ / package.name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(package.bytes.data()),
             static_cast<std::streamsize>(package.bytes.size()));
  // PrepareDevice leaves package_ alone, so a package from an earlier call stays until it is
  // replaced here.
  package_ = {};
  package_.path = path.string();
  package_.fw_field = {'0', '3', '0', '0'};
  device->SetLatency(std::chrono::microseconds(latency_us));
  device->ClearLog();
  return device;
}

void Bench::Hand(MainWindow& window) const {
  window.backend = backend_;
  window.work_folder = Folder();
  window.SetSession(session_);
  window.m_bDeviceFound = 1;
  // An empty path means no package was prepared; the window then gets the device alone.
  if (!package_.path.empty()) {
    window.SetPackage(package_);
    window.m_bPackageReady = 1;
  }
  window.m_nJob = JOB_FIRMWARE;
}

}  // namespace velmora::bench
