#include "device/dump_integrity.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace velmora {
namespace {

// Offsets and lengths near the top of the 64-bit numbers: a range whose end
// would pass the largest offset runs to it, and no byte inside it is ever
// taken for trusted (a wrapped end once left such a range empty).
TEST(DumpIntegrity, RangesThatRunPastTheLargestOffsetCoverEverythingFromTheirStart) {
  const std::string dump = "TempImageData.bin";
  struct Query {
    std::uint64_t offset, length;
    bool trusted;
  };
  struct Case {
    const char* what;
    std::uint64_t offset, length;  // marked untrusted
    std::vector<Query> queries;
  };
  const std::vector<Case> cases{
      {"to the end of the numbers",
       0x5CFF,
       0xFFFFFFFFFFFFFF00ull,
       {{0x41000C, 11, false}, {0x5CFE, 2, false}, {0, 0x5CFF, true}}},
      {"the largest length", 0x100, UINT64_MAX, {{0x7FFFFC, 4, false}, {0xFF, 1, true}}},
      {"a plain block, asked with the largest length",
       0x1000,
       0x400,
       {{0x800, UINT64_MAX, false}, {0x1400, UINT64_MAX, true}, {0x13FF, 1, false}}},
  };
  for (const auto& c : cases) {
    DumpIntegrity integrity;
    integrity.MarkRangeUntrusted(dump, c.offset, c.length);
    for (const auto& q : c.queries) {
      EXPECT_EQ(integrity.IsRangeTrusted(dump, q.offset, q.length), q.trusted)
          << c.what << ": " << std::hex << q.offset << " + " << q.length;
    }
  }
}

}  // namespace
}  // namespace velmora
