// Installed-version identification of models 3 and 4 on full dumps: each
// known-image table summed in one pass, against summing every row anew.
#include <benchmark/benchmark.h>

#include <fstream>

#include "bench_support.h"
#include "device/device_identity.h"
#include "versions/known_image_match.h"
#include "versions/known_images.h"

namespace velmora::bench {
namespace {

// The files are opened inside the timed loop here and in BM_IdentifyPerRow alike, so the two
// figures differ by the searching alone.
void BM_IdentifySinglePass(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  Bench bench;
  // Done once before the loop: attaching the device and reading its versions supplies the dump
  // paths, and none of that is timed.
  bench.PrepareDevice(model, 0);
  for (auto _ : state) {
    std::ifstream fw(bench.session()->fw_dump_path, std::ios::binary);
    std::ifstream data(bench.session()->data_dump_path, std::ios::binary);
    benchmark::DoNotOptimize(SearchKnownFirmware(fw, model));
    benchmark::DoNotOptimize(SearchKnownVoice(data));
  }
}

void BM_IdentifyPerRow(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  Bench bench;
  bench.PrepareDevice(model, 0);
  for (auto _ : state) {
    std::ifstream fw(bench.session()->fw_dump_path, std::ios::binary);
    std::ifstream data(bench.session()->data_dump_path, std::ios::binary);
    VersionBytes out{};
    int matches = 0;
    // Every row is tried with no stop at a match, and one open stream serves all rows of a table,
    // so the cost grows with the number of rows.
    for (int row = 0; row < static_cast<int>(KnownFirmwareTable(model).size()); ++row) {
      matches += MatchKnownFirmware(fw, model, row, out);
    }
    for (int row = 0; row < static_cast<int>(KnownVoiceTable().size()); ++row) {
      matches += MatchKnownVoice(data, row, out);
    }
    // Using the sum keeps the compiler from dropping the calls that feed it.
    benchmark::DoNotOptimize(matches);
  }
}

BENCHMARK(BM_IdentifySinglePass)
    ->Arg(3)
    ->Arg(4)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdentifyPerRow)
    ->Arg(3)
    ->Arg(4)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora::bench
