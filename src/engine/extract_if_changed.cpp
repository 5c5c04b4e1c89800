#include "engine/extract_if_changed.h"

#include <algorithm>

#include "engine/comparison_buffers.h"
#include "platform/new_file.h"
#include "versions/dump_integrity.h"

namespace velmora {

ExtractResult ExtractIfChanged(const std::string& dump_path, std::uint32_t dump_offset,
                               const std::string& package_path, std::uint32_t package_offset,
                               std::uint32_t length, std::uint32_t dump_end) {
  if (length > kComparisonBufferSize) return ExtractResult::kPackageShort;
  std::uint32_t staged = length;
  if (dump_end != 0) staged = dump_end > dump_offset ? dump_end - dump_offset : 0;
  staged = std::min(staged, kComparisonBufferSize);
  auto buffers = ComparisonBuffers::Acquire();
  ReadFileRangeInto(dump_path, dump_offset, length, buffers.Device().first(length));
  // Without every byte of the component in hand nothing may be written: the
  // device would receive 0xFF where the package has nothing to say. The
  // package side is 0xFF beyond the component up to what is staged.
  if (ReadFileRangeInto(package_path, package_offset, length,
                        buffers.Package().first(std::max(length, staged))) != length) {
    return ExtractResult::kPackageShort;
  }
  const auto device = buffers.Device().first(length);
  const auto package = buffers.Package().first(length);
  if (std::equal(device.begin(), device.end(), package.begin()) &&
      IsRangeTrusted(dump_path, dump_offset, length)) {
    return ExtractResult::kEqual;
  }

  NewFile out(dump_path);
  if (!out.Write(buffers.Package().first(staged)) || !out.Commit()) {
    return ExtractResult::kCannotStage;
  }
  return ExtractResult::kChanged;
}

}  // namespace velmora
