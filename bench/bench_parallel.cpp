// Several model-8 devices updated at once, each in a session and on a thread
// of its own, every command taking 500 µs on the link. Devices on one bus
// wait on their own links, not on each other: N devices should take about
// the time of one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "device/device_session.h"
#include "device/virtual_backend.h"
#include "engine/full_update.h"
#include "sim/generated_device.h"
#include "packaging/package_builder.h"
#include "versions/read_installed_versions.h"

namespace velmora::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kLatencyUs = 500;

// One backend and one package are shared by all drives, while each drive has its own device,
// session and folder. Index i in devices and in sessions means drive i, which the benchmark relies
// on.
struct Station {
  std::filesystem::path work;
  std::shared_ptr<VirtualBackend> backend = std::make_shared<VirtualBackend>();
  std::vector<std::shared_ptr<sim::VirtualDevice>> devices;
  std::vector<std::shared_ptr<DeviceSession>> sessions;
  PackageChoice package;

  explicit Station(int count) {
    std::random_device rd;
    work = std::filesystem::temp_directory_path() / ("velmora-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(work);
    const auto built = packaging::BuildPackage(8, packaging::ComponentVersions{}, 12);
    const auto path = work / built.name;
    // The temporary stream closes at the end of the statement, so the package is written out
    // before a session uses its path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(built.bytes.data()),
               static_cast<std::streamsize>(built.bytes.size()));
    package.path = path.string();
    package.fw_field = {'0', '3', '0', '0'};
    // All four differ from the builder's defaults used for the package (firmware 02.00 against
    // 03.00), so each component has something to update.
    packaging::ComponentVersions old_versions;
    old_versions.fw = {0, 2, 0, 0};
    old_versions.voice = {0, 0, 0, 5};
    old_versions.db = {'1', '0', '2', '1', '0', '1', '0', '1'};
    old_versions.sig = {0, 0, 0, 3};
    for (int drive = 0; drive < count; ++drive) {
      auto device = sim::MakeGeneratedDevice(8, old_versions, 11 + drive);
      backend->Attach(drive, device);
      const auto folder = work / ("drive-" + std::to_string(drive));
      std::filesystem::create_directories(folder);
      auto session = std::make_shared<DeviceSession>(backend, drive, folder.string());
      session->identity.nModel = 8;
      ReadInstalledVersions(*session, NoObserver());
      // Set after the versions are read, so this delay does not slow the setup. Clearing the log
      // then leaves CommandCount with the update's commands alone.
      device->SetLatency(std::chrono::microseconds(kLatencyUs));
      device->ClearLog();
      devices.push_back(device);
      sessions.push_back(session);
    }
  }

  ~Station() {
    // Sessions are dropped before their folders are deleted. With ec, a failed delete is not
    // thrown out of the destructor.
    sessions.clear();
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
  }
};

void BM_ParallelModel8Update(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Station station(count);
    UpdateRequest request;
    request.package = station.package;
    request.verify = true;
    CancelToken never;
    // Sized in full before the threads start: each thread writes its own element, so no lock is
    // needed and nothing is reallocated under them.
    std::vector<UpdateResult> results(count);
    state.ResumeTiming();
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
      // i is captured by value because the loop goes on changing it while threads run; what is
      // captured by reference outlives them, as they are joined below.
      threads.emplace_back([&, i] {
        results[i] = RunFullUpdate(*station.sessions[i], request, NoObserver(), never);
      });
    }
    for (auto& thread : threads) thread.join();
    // Taken after the last join, so it is the time until the slowest device is done, thread start
    // included.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    double commands = 0;
    for (int i = 0; i < count; ++i) {
      // An update counts as failed when no report was read back equal, which includes an empty
      // report list, or when failure holds text. One equal report is enough to pass the first
      // test.
      if (std::none_of(results[i].reports.begin(), results[i].reports.end(),
                       [](const auto& r) { return r.ReadBackEqual(); }) ||
          !results[i].failure.empty()) {
        state.SkipWithError("an update failed");
      }
      commands += station.devices[i]->CommandCount();
    }
    state.counters["devices"] = count;
    state.counters["commands_per_device"] = commands / count;
    state.counters["wall_s"] = seconds;
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ParallelModel8Update)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace velmora::bench
