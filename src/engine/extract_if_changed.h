// Compares one component of the package with the same bytes of a dump and,
// when they differ, stages the package's component in a file of its own: the
// file the programming routine then writes to the device. The dump is never
// changed here, so every later comparison of the job still sees the device.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

class ComparisonBuffers;
class DumpIntegrity;

// What a dry run learns of one component instead of staging it: the dump
// range the routine would write and how many of its bytes differ.
struct ExtractPreview {
  std::uint64_t first = 0;  // dump offsets, [first, end)
  std::uint64_t end = 0;
  std::uint64_t differing = 0;
};

enum class ExtractResult {
  kEqual,         // the dump holds the package's bytes; nothing is staged
  kChanged,       // the stage file now holds the package's component
  kPackageShort,  // the package cannot supply the range (missing, too short, too long)
  kCannotStage,   // the stage file could not be written
};

struct ExtractPlan {
  std::string dump_path;
  std::string stage_path;  // where the component is staged when it differs
  std::uint32_t dump_offset = 0;  // where the component's first byte lies in the dump
  std::string package_path;
  std::uint32_t package_offset = 0;
  std::uint32_t length = 0;  // the component's bytes in the package
  // When not 0, the stage file gets dump_end - dump_offset bytes (the
  // component cut or padded with 0xFF), otherwise `length` bytes.
  std::uint32_t dump_end = 0;
  // The routine writes the staged bytes from their start to the device from
  // dump_offset + skip on (models that place the firmware 0x3000 higher), and
  // leaves the last `skip` bytes out.
  std::uint32_t skip = 0;
  // The component must be written whatever the comparison says (it moves).
  bool must_write = false;
  // Given: a dry run. Nothing is staged; the preview says what would be.
  ExtractPreview* preview = nullptr;
};

// Compares exactly the bytes the routine will write with the dump bytes of
// the device memory they will be written to. A dump range recorded as
// untrusted (in `integrity`) never compares equal.
[[nodiscard]] ExtractResult ExtractIfChanged(const ExtractPlan& plan, ComparisonBuffers& buffers,
                                             const DumpIntegrity& integrity);

}  // namespace velmora
