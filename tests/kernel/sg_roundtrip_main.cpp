// velmora-sg-roundtrip: the round trip of one 1 KiB read-block command
// through the program's own transport (CScsiDevice over SG_IO) on drive N,
// measured in the test guest for each path to the device.
//
//   velmora-sg-roundtrip DRIVE COUNT
//
// Prints "median_us=... mean_us=... min_us=... failed=...".
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "device/scsi_backend.h"
#include "device/scsi_device.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velmora-sg-roundtrip DRIVE COUNT\n");
    return 64;
  }
  const int drive = std::atoi(argv[1]);
  const int count = std::max(1, std::atoi(argv[2]));
  velmora::CScsiDevice device(velmora::MakeHostBackend());
  if (!device.Open(drive)) {
    std::fprintf(stderr, "velmora-sg-roundtrip: drive %d does not open\n", drive);
    return 1;
  }
  std::array<std::uint8_t, velmora::kBlockSize> block{};
  std::vector<double> micros;
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!device.ReadBlock(block, velmora::AREA_DATA, static_cast<std::uint32_t>(i % 64) * 1024)) {
      ++failed;
    }
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  device.Close();
  std::sort(micros.begin(), micros.end());
  const double mean = std::accumulate(micros.begin(), micros.end(), 0.0) / micros.size();
  std::printf("median_us=%.0f mean_us=%.0f min_us=%.0f failed=%d\n", micros[micros.size() / 2],
              mean, micros.front(), failed);
  return failed ? 1 : 0;
}
