// Compares one component of the package with the same bytes of a dump and,
// when they differ, replaces the dump file with the package's component: the
// dump file is then what the programming routine writes to the device.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

enum class ExtractResult {
  kEqual,         // the dump holds the package's bytes; the dump file is untouched
  kChanged,       // the dump file now holds the package's component
  kPackageShort,  // the package cannot supply the range (missing, too short, too long)
  kCannotStage,   // the dump file could not be rewritten with the component
};

// dump_end: when not 0, the dump file is rewritten with dump_end - dump_offset
// bytes (the component cut or padded with 0xFF), otherwise with `length` bytes.
// A dump range recorded as untrusted never compares equal.
ExtractResult ExtractIfChanged(const std::string& dump_path, std::uint32_t dump_offset,
                               const std::string& package_path, std::uint32_t package_offset,
                               std::uint32_t length, std::uint32_t dump_end);

}  // namespace velmora
