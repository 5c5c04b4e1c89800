// What --record costs a job: each repetition runs the job plain and recorded
// back to back (in alternating order, so neither always runs second on a
// warmed-up machine) and reports both times, the slowdown between them and
// the recording's size against the data the job transferred.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "bench_support.h"
#include "device/device_session.h"
#include "device/job_events.h"
#include "device/recording_backend.h"
#include "engine/full_update.h"
#include "versions/flash_dump.h"

namespace velmora::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Job {
  // Untimed: the device attached and identified, the job's inputs in place.
  std::function<std::shared_ptr<sim::VirtualDevice>(Bench&, unsigned latency_us)> prepare;
  // Timed: the job over a session of the prepared device on `backend`.
  std::function<void(Bench&, DeviceSession&)> run;
};

// The prepared device's session, on another backend (the recorder or the plain one).
std::unique_ptr<DeviceSession> SessionOn(const Bench& bench,
                                         std::shared_ptr<PassThroughBackend> backend) {
  auto session = std::make_unique<DeviceSession>(std::move(backend), 0, bench.Folder());
  session->identity = bench.session()->identity;
  session->fw_dump_path = bench.session()->fw_dump_path;
  session->data_dump_path = bench.session()->data_dump_path;
  return session;
}

const Job kDataDump{
    [](Bench& bench, unsigned latency) { return bench.PrepareDevice(8, latency); },
    [](Bench&, DeviceSession& session) { DumpDataArea(session, kReadFlashName, NoObserver()); }};

const Job kModel8Update{
    [](Bench& bench, unsigned latency) { return bench.PrepareModel8Update(latency); },
    [](Bench& bench, DeviceSession& session) {
      UpdateRequest request;
      request.package = bench.package();
      request.verify = true;
      CancelToken cancel;
      (void)RunFullUpdate(session, request, NoObserver(), cancel);  // only its time counts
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
  }
  const auto session =
      SessionOn(bench, recorder ? std::shared_ptr<PassThroughBackend>(recorder) : bench.backend());
  const auto start = Clock::now();
  job.run(bench, *session);
  if (recorder && !recorder->Finish()) state.SkipWithError("the recording failed");
  Timing timing;
  timing.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  timing.commands = device->CommandCount();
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
