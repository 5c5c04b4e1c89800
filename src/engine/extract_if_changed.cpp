#include "engine/extract_if_changed.h"

#include <algorithm>

#include "device/dump_integrity.h"
#include "engine/comparison_buffers.h"
#include "platform/new_file.h"

namespace velmora {

ExtractResult ExtractIfChanged(const ExtractPlan& plan, ComparisonBuffers& buffers,
                               const DumpIntegrity& integrity) {
  const std::uint32_t length = plan.length;
  if (length > kComparisonBufferSize) return ExtractResult::kPackageShort;
  std::uint32_t staged = length;
  if (plan.dump_end != 0) {
    staged = plan.dump_end > plan.dump_offset ? plan.dump_end - plan.dump_offset : 0;
  }
  staged = std::min(staged, kComparisonBufferSize);
  // Without every byte of the component in hand nothing may be written: the
  // device would receive 0xFF where the package has nothing to say. The
  // package side is 0xFF beyond the component up to what is staged.
  if (ReadFileRangeInto(plan.package_path, plan.package_offset, length,
                        buffers.Package().first(std::max(length, staged))) != length) {
    return ExtractResult::kPackageShort;
  }
  // What the routine will write, and where that lands in the dump.
  const std::uint32_t written = staged > plan.skip ? staged - plan.skip : 0;
  const std::uint32_t compared_at = plan.dump_offset + plan.skip;
  // A dump that ends early holds no bytes of the device there: never equal.
  const bool dump_whole = ReadFileRangeInto(plan.dump_path, compared_at, written,
                                            buffers.Device().first(written)) == written;
  const auto device = buffers.Device().first(written);
  const auto package = buffers.Package().first(written);
  const bool equal = !plan.must_write && dump_whole &&
                     std::equal(device.begin(), device.end(), package.begin()) &&
                     integrity.IsRangeTrusted(plan.dump_path, compared_at, written);
  if (plan.preview) {
    *plan.preview = {compared_at, std::uint64_t{compared_at} + written, 0};
    for (std::uint32_t i = 0; i < written; ++i) plan.preview->differing += device[i] != package[i];
    return equal ? ExtractResult::kEqual : ExtractResult::kChanged;
  }
  if (equal) return ExtractResult::kEqual;

  NewFile out(plan.stage_path);
  if (!out.Write(buffers.Package().first(staged)) || !out.Commit()) {
    return ExtractResult::kCannotStage;
  }
  return ExtractResult::kChanged;
}

}  // namespace velmora
