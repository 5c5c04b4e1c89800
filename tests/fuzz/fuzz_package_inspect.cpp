// `velmora-pkg inspect` on arbitrary files under arbitrary names, with or
// without --model. The report:
// - reads the layout of the model asked for, or of the name's model;
// - finds a name's model only when the name fits that model's pattern, and
//   takes each version field from the pattern's place;
// - shows a version only for a component that lies inside the file;
// - says "No inconsistencies." only when every component it lists lies
//   inside the file and inside its region of device memory, and lists every
//   problem otherwise;
// - is valid UTF-8 text of the report's own lines, whatever the file's name
//   (a line break in the name starts no line).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/model_catalogue.h"
#include "packages/wildcard_match.h"
#include "packaging/package_inspector.h"
#include "support/fuzz_support.h"
#include "support/input_formats.h"

namespace velmora::fuzz {
namespace {

// ---- Calls into the core (the only lines to change when its interfaces move).

struct Inspected {
  packaging::PackageReport report;
  std::string text;  // what the command prints
};

Inspected Inspect(const PackageInspectInput& input, std::span<const std::uint8_t> bytes) {
  Inspected out;
  out.report = packaging::InspectPackage(input.name, bytes, input.model);
  out.text = packaging::FormatReport(out.report);
  return out;
}

// The file's bytes in memory. One buffer serves every run and the file lies
// at its end, so that a read past the file's last byte runs off the
// allocation, which AddressSanitizer reports; only what the last run wrote is
// cleared again (clearing 8 MiB per run would cost most of the time).
class FileBuffer {
 public:
  std::span<const std::uint8_t> Load(const SparseImage& image) {
    for (const auto& [first, length] : dirty_) std::memset(buffer_.data() + first, 0, length);
    dirty_.clear();
    const std::size_t base = buffer_.size() - static_cast<std::size_t>(image.size);
    for (const Patch& p : image.patches) {
      if (p.offset >= image.size) continue;
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(p.bytes.size(), image.size - p.offset));
      std::memcpy(buffer_.data() + base + p.offset, p.bytes.data(), n);
      dirty_.emplace_back(base + p.offset, n);
    }
    return std::span(buffer_).subspan(base);
  }

 private:
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kMaxPackageSize);
  std::vector<std::pair<std::size_t, std::size_t>> dirty_;
};

// ---- The checks.

constexpr std::uint64_t kMaxComponent = 0x800000;

void ExpectName(const std::string& name, const packaging::NameInfo& info) {
  if (info.model == 0) return;
  const ModelInfo& m = ModelFor(info.model);
  const std::string pattern = std::string(m.prefix) + std::string(m.pattern);
  FUZZ_CHECK(WildcardMatch(pattern, name),
             "\"" + Printable(name) + "\" taken for model " + std::to_string(info.model));
  // The fields are the pattern's runs of "?", in order.
  std::string fields[4];
  int field = 0;
  for (std::size_t i = 0; i < pattern.size() && field < 4; ++i) {
    if (pattern[i] != '?') continue;
    while (i < pattern.size() && pattern[i] == '?') fields[field] += name[i++];
    ++field;
  }
  FUZZ_CHECK(info.fw == fields[0] && info.voice == fields[1] && info.db == fields[2] &&
                 info.sig == fields[3],
             "the name's fields are not where the pattern has them: " + Printable(name));
}

std::uint64_t RoomOf(const packaging::PackageReport& report, const packaging::ComponentInfo& c) {
  const ModelInfo& m = ModelFor(report.model);
  if (c.label.rfind("firmware", 0) == 0) return m.fw_area_size - 0x3000;
  if (c.label == "voice") return m.data_area_size;
  if (c.label == "database") {
    return m.data_area_size > report.db_address ? m.data_area_size - report.db_address : 0;
  }
  return kSignatureBlockSize;
}

// Each line of the text is one of the report's own, whatever the file's name:
// the file first, then the model, the name's versions, the header, one line
// per component, and either one line per problem or "No inconsistencies.".
void ExpectText(const packaging::PackageReport& report, const std::string& text) {
  FUZZ_CHECK(IsValidUtf8(text), "the report is no valid UTF-8 text:\n" + Printable(text));
  FUZZ_CHECK(!text.empty() && text.back() == '\n', "the report does not end its last line");
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  auto starts = [](const std::string& line, std::string_view label) {
    return line.compare(0, label.size(), label) == 0;
  };
  std::size_t problem_lines = 0, clean_lines = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    for (char c : line) {
      FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F,
                 "a control character in the report's line " + Printable(line));
    }
    FUZZ_CHECK(starts(line, "File: ") == (i == 0),
               "the file is not named first, once: " + Printable(line));
    bool known = starts(line, "File: ") || starts(line, "Model: ") ||
                 starts(line, "Name versions: ") || starts(line, "Header: ");
    for (const packaging::ComponentInfo& c : report.components) {
      known = known || starts(line, c.label + ": ");
    }
    if (starts(line, "Problem: ")) {
      ++problem_lines;
      known = true;
    }
    if (line == "No inconsistencies.") {
      ++clean_lines;
      known = i + 1 == lines.size();
    }
    FUZZ_CHECK(known, "a line that is none of the report's: " + Printable(line));
  }
  FUZZ_CHECK(clean_lines == (report.problems.empty() ? 1u : 0u),
             "the report's last word does not match its problems");
  FUZZ_CHECK(problem_lines == report.problems.size(),
             "the report prints " + std::to_string(problem_lines) + " problems of " +
                 std::to_string(report.problems.size()));
  for (const std::string& problem : report.problems) {
    FUZZ_CHECK(text.find("\nProblem: " + problem + "\n") != std::string::npos,
               "a problem the report does not print: " + Printable(problem));
  }
}

void ExpectReport(const PackageInspectInput& input, const Inspected& inspected) {
  const packaging::PackageReport& report = inspected.report;
  FUZZ_CHECK(report.size == input.file.size, "the report's size is not the file's");
  FUZZ_CHECK(report.model == (input.model ? input.model : report.name.model),
             "the layout of model " + std::to_string(report.model) + " was read");
  ExpectName(input.name, report.name);
  const bool clean = report.problems.empty();
  for (const packaging::ComponentInfo& c : report.components) {
    const bool inside = std::uint64_t{c.offset} + c.length <= report.size;
    FUZZ_CHECK(inside || c.version.empty(),
               c.label + ": a version from beyond the end of the file");
    if (clean) {
      FUZZ_CHECK(inside && c.length <= kMaxComponent && c.length <= RoomOf(report, c),
                 c.label + ": no inconsistency reported for " + std::to_string(c.offset) + " + " +
                     std::to_string(c.length) + " in a file of " + std::to_string(report.size));
    }
  }
  ExpectText(report, inspected.text);
}

}  // namespace
}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::fuzz;
  FuzzInput in(data, size);
  const PackageInspectInput input = PackageInspectInput::Decode(in);
  static FileBuffer buffer;
  ExpectReport(input, Inspect(input, buffer.Load(input.file)));
  return 0;
}
