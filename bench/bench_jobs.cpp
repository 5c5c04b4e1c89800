// Jobs against the virtual device: the host's own cost per device command (no
// link latency), the share of the wall time the link takes at 500 µs per
// command, and how many commands each job sends against what it needs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>

#include "app/main_window.h"
#include "app/update_worker.h"
#include "bench_support.h"
#include "device/device_identity.h"
#include "engine/package_header.h"
#include "menu/menu_block.h"
#include "menu/menu_layout.h"
#include "versions/flash_dump.h"

namespace velmora::bench {
namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t Blocks(std::uint64_t length) { return (length + 1023) / 1024; }

void Report(benchmark::State& state, double seconds, double commands, double required,
            unsigned latency_us) {
  state.counters["commands"] = commands;
  state.counters["required"] = required;
  state.counters["host_us_per_command"] = latency_us == 0 ? seconds * 1e6 / commands : 0.0;
  state.counters["link_efficiency"] = latency_us ? commands * latency_us * 1e-6 / seconds : 0.0;
}

void BM_DataDump(benchmark::State& state) {
  const unsigned latency = static_cast<unsigned>(state.range(0));
  Bench bench;
  for (auto _ : state) {
    state.PauseTiming();
    auto device = bench.PrepareDevice(8, latency);
    state.ResumeTiming();
    const auto start = Clock::now();
    DumpDataArea(*bench.session(), kReadFlashName, NoObserver());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    Report(state, seconds, device->CommandCount(), Blocks(0x800000), latency);
    state.ResumeTiming();
  }
}

// Arguments: link latency in µs; whether the backup before the first write is
// taken (the block path is measured without it, its cost on its own line).
void BM_Model8Update(benchmark::State& state) {
  const unsigned latency = static_cast<unsigned>(state.range(0));
  const bool backup = state.range(1) != 0;
  Bench bench;
  for (auto _ : state) {
    state.PauseTiming();
    auto device = bench.PrepareModel8Update(latency);
    NullWindowPort port;
    MainWindow window(port);
    bench.Hand(window);
    window.m_bVerify = 1;
    window.m_strFilePath = "package";
    window.settings.backup_keep = backup ? 20 : 0;
    PackageHeader header;
    GetFwLength(8, bench.package().path, header);
    state.ResumeTiming();
    const auto start = Clock::now();
    UpdateWorker(window);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    // Each written block is one write and one read; the read-back check reads
    // the firmware area (256 blocks) and each data component's blocks again.
    // The backup taken before the first write reads the settings block once
    // (the dumps it copies are already in hand).
    const std::uint64_t fw = Blocks(0x3CF00), voice = Blocks(header.dwVoiceLength),
                        db = Blocks(header.dwDbLength), sig = 8, backup_reads = backup ? 1 : 0;
    const double required =
        2.0 * (fw + voice + db + sig) + 256 + voice + db + sig + backup_reads;
    Report(state, seconds, device->CommandCount(), required, latency);
    state.ResumeTiming();
  }
}

// The menu job with a settings file a user has let grow to 17 MB: the file
// is read once for the job, not once per setting.
void BM_MenuJobLargeSettingsFile(benchmark::State& state) {
  Bench bench;
  {
    std::ofstream file(bench.work() / "Parameters.ini", std::ios::binary);
    file << "[Menu]\n";
    for (int byte = 0; byte < kMenuSettingCount; ++byte) {
      file << MenuSettingAt(byte).key << "=" << byte % 2 << "\n";
    }
    file << "[Notes]\n";
    for (int i = 0; file.tellp() < 17 * 1000 * 1000; ++i) {
      file << "note" << i << "=" << std::string(100, 'x') << "\n";
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto device = bench.PrepareDevice(8, 0);
    state.ResumeTiming();
    const MenuFileBlock prepared = PrepareMenuBlock(bench.Folder(), MenuLocationFor(8));
    if (!prepared.problem.empty()) {
      state.SkipWithError("the settings file was refused");
      break;
    }
    CancelToken never;
    const ComponentEnd end =
        WriteMenuSettings(*bench.session(), prepared.block, NoObserver(), never);
    if (end.outcome != STEP_UPDATED) state.SkipWithError("the menu job failed");
  }
}

BENCHMARK(BM_DataDump)
    ->Arg(0)
    ->Arg(500)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Model8Update)
    ->Args({0, 0})
    ->Args({500, 0})
    ->Args({0, 1})
    ->Args({500, 1})
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MenuJobLargeSettingsFile)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace velmora::bench

BENCHMARK_MAIN();
