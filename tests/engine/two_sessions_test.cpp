// Two devices updated at once, each by its own session on its own thread:
// each ends exactly as it would have ended updated alone, and a fresh
// identification finds the package's versions on both.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/device_session.h"
#include "device/drive_registry.h"
#include "device/drive_scan.h"
#include "device/job_events.h"
#include "device/virtual_backend.h"
#include "engine/full_update.h"
#include "packages/local_package.h"
#include "packages/package_versions.h"
#include "sim/generated_device.h"
#include "packaging/package_builder.h"
#include "support/test_support.h"
#include "versions/read_installed_versions.h"

namespace velmora {
namespace {

using testing::TempDir;

packaging::ComponentVersions Versions(const char* fw, const char* voice, const char* db) {
  packaging::ComponentVersions v;
  EXPECT_TRUE(packaging::ParseVersionDigits(fw, &v.fw));
  EXPECT_TRUE(packaging::ParseVersionDigits(voice, &v.voice));
  std::copy_n(db, 8, v.db.begin());
  return v;
}

// One device, its work folder and the package meant for it.
struct Bench {
  int drive;
  int model;
  std::uint64_t seed;
  std::shared_ptr<sim::VirtualDevice> device;
  TempDir work;
  std::string package;
  UpdateResult result;
};

class TwoSessionsTest : public ::testing::Test {
 protected:
  const packaging::ComponentVersions old_ = Versions("0200", "0005", "10210101");
  const packaging::ComponentVersions new_ = Versions("0301", "0006", "10220115");

  void Prepare(Bench& bench) {
    bench.device = sim::MakeGeneratedDevice(bench.model, old_, bench.seed);
    const packaging::Package package = packaging::BuildPackage(bench.model, new_, bench.seed + 100);
    ASSERT_FALSE(package.name.empty());
    bench.package = bench.work.str() + "/" + package.name;
    testing::WriteFileBytes(bench.package, package.bytes);
  }

  // Identifies the bench's drive into a session and updates it from its package.
  static void Update(const std::shared_ptr<PassThroughBackend>& backend, DriveRegistry* registry,
                     Bench& bench) {
    DeviceSession session(backend, bench.drive, bench.work.folder(), registry);
    CScsiDevice device = session.MakeDevice();
    ASSERT_TRUE(device.Identify(bench.drive, session.identity));
    device.Close();
    ReadInstalledVersions(session, NoObserver());
    const PackageCheck check = CheckPackageFile(session.identity.nModel, bench.package);
    ASSERT_TRUE(check.accepted) << bench.package;
    UpdateRequest request;
    request.package.path = check.path;
    request.package.fw_field =
        ReadPackageVersions(session.identity.nModel, check.name).firmware_chars;
    CancelToken cancel;
    bench.result = RunFullUpdate(session, request, NoObserver(), cancel);
  }
};

TEST_F(TwoSessionsTest, TwoDevicesUpdatedAtOnceEndAsEachWouldAlone) {
  // Models 8 and 3: a signature block on one, a database the new firmware moves on the other.
  Bench alone[2] = {{0, 8, 11, nullptr, {}, {}, {}}, {1, 3, 12, nullptr, {}, {}, {}}};
  Bench together[2] = {{0, 8, 11, nullptr, {}, {}, {}}, {1, 3, 12, nullptr, {}, {}, {}}};
  for (Bench* bench : {&alone[0], &alone[1], &together[0], &together[1]}) Prepare(*bench);

  // One after the other, each alone on its backend.
  for (Bench& bench : alone) {
    auto backend = std::make_shared<VirtualBackend>();
    backend->Attach(bench.drive, bench.device);
    Update(backend, nullptr, bench);
  }

  // Both at once, on one backend and one registry, as the station serves them.
  auto backend = std::make_shared<VirtualBackend>();
  DriveRegistry registry;
  for (Bench& bench : together) backend->Attach(bench.drive, bench.device);
  std::thread first([&] { Update(backend, &registry, together[0]); });
  std::thread second([&] { Update(backend, &registry, together[1]); });
  first.join();
  second.join();

  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(together[i].model);
    EXPECT_FALSE(together[i].result.refused);
    EXPECT_TRUE(together[i].result.failure.empty()) << together[i].result.failure;
    EXPECT_TRUE(together[i].result.Report(Component::kFirmware).ReadBackEqual());
    for (Component component : kUpdateComponents) {
      EXPECT_EQ(together[i].result.Report(component).outcome,
                alone[i].result.Report(component).outcome);
    }
    EXPECT_TRUE(together[i].device->Firmware() == alone[i].device->Firmware());
    EXPECT_TRUE(together[i].device->Data() == alone[i].device->Data());
  }

  // A fresh look at each drive's memory finds what the packages carry.
  DriveScanner scanner(backend, nullptr);
  const auto found = scanner.ScanAllDrives();
  ASSERT_EQ(found.size(), 2u);
  for (const FoundDrive& drive : found) {
    TempDir folder;
    DeviceSession session(backend, drive.drive, folder.folder());
    session.identity = drive.identity;
    ReadInstalledVersions(session, NoObserver());
    EXPECT_EQ(session.identity.abVoiceVersion, (std::array<std::uint8_t, 4>{0, 0, 0, 6}));
    EXPECT_EQ(std::string(session.identity.acDbVersion.data(), 8), "10220115");
  }
}

}  // namespace
}  // namespace velmora
