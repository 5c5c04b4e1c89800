// What --record costs a job: each repetition runs the job plain and recorded
// back to back (in alternating order, so neither always runs second on a
// warmed-up machine) and reports both times, the slowdown between them and
// the recording's size against the data the job transferred.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "app/main_window.h"
#include "bench_support.h"
#include "device/recording_backend.h"
#include "device/scsi_backend.h"
#include "device/scsi_device.h"
#include "engine/update_worker.h"
#include "versions/flash_dump.h"

namespace velmora::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Job {
  // Untimed: the device attached and identified, the job's inputs in place.
  std::function<std::shared_ptr<sim::VirtualDevice>(Bench&, unsigned latency_us)> prepare;
  std::function<void()> run;  // timed
};

const Job kDataDump{[](Bench& bench, unsigned latency) { return bench.PrepareDevice(8, latency); },
                    [] { DumpDataArea(kReadFlashName, nullptr); }};

const Job kModel8Update{
    [](Bench& bench, unsigned latency) { return bench.PrepareModel8Update(latency); },
    [] {
      NullWindowPort port;
      MainWindow window(port);
      window.m_bVerify = 1;
      window.m_strFilePath = "package";
      UpdateWorker(window);
    }};

struct Timing {
  double seconds = 0;
  double commands = 0;
  double file_bytes = 0;  // recorded runs
};

// The time includes finishing the recording: the program waits for it
// before it ends.
Timing TimeJob(const Job& job, Bench& bench, unsigned latency_us, bool record,
               benchmark::State& state) {
  auto device = job.prepare(bench, latency_us);
  const auto file = bench.work() / "bench.vrec";
  std::shared_ptr<RecordingBackend> recorder;
  if (record) {
    recorder = std::make_shared<RecordingBackend>(bench.backend(), file.string(), "bench", nullptr);
    SetBackend(recorder);
  }
  const auto start = Clock::now();
  job.run();
  if (recorder && !recorder->Finish()) state.SkipWithError("the recording failed");
  Timing timing;
  timing.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  timing.commands = device->CommandCount();
  SetBackend(bench.backend());
  if (recorder) {
    if (recorder->RecordedCount() != device->CommandCount()) {
      state.SkipWithError("the recording missed commands");
    }
    timing.file_bytes = static_cast<double>(std::filesystem::file_size(file));
    std::filesystem::remove(file);
  }
  return timing;
}

void RecordingCost(benchmark::State& state, const Job& job) {
  const unsigned latency = static_cast<unsigned>(state.range(0));
  Bench bench;
  bool recorded_first = false;
  for (auto _ : state) {
    Timing plain, recorded;
    if (recorded_first) {
      recorded = TimeJob(job, bench, latency, true, state);
      plain = TimeJob(job, bench, latency, false, state);
    } else {
      plain = TimeJob(job, bench, latency, false, state);
      recorded = TimeJob(job, bench, latency, true, state);
    }
    recorded_first = !recorded_first;
    state.SetIterationTime(recorded.seconds);
    state.counters["commands"] = plain.commands;
    state.counters["plain_ms"] = plain.seconds * 1e3;
    state.counters["recorded_ms"] = recorded.seconds * 1e3;
    state.counters["slowdown"] = recorded.seconds / plain.seconds - 1.0;
    state.counters["added_us_per_command"] =
        (recorded.seconds - plain.seconds) * 1e6 / plain.commands;
    state.counters["file_ratio"] = recorded.file_bytes / (plain.commands * kBlockSize);
  }
}

void BM_RecordingDataDump(benchmark::State& state) { RecordingCost(state, kDataDump); }
void BM_RecordingModel8Update(benchmark::State& state) { RecordingCost(state, kModel8Update); }

// Each repetition is one plain and one recorded run; the medians of the
// counters are what the report shows.
BENCHMARK(BM_RecordingDataDump)
    ->Arg(0)
    ->Arg(500)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_RecordingModel8Update)
    ->Arg(0)
    ->Arg(500)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
}  // namespace velmora::bench
