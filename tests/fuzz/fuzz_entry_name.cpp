// The relative-name rule for archive entries, on any stored name (minizip
// hands names over with their length, zero bytes included). A name the rule
// accepts is a plain relative path below the staging folder: no ".." part, no
// drive, no leading separator, no "\", no empty or "." part, no zero byte
// (the system would cut the path there and see another name), a trailing "/"
// exactly for folder entries; and the rule leaves its own result as it is.
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "packages/archive_entry_name.h"
#include "support/fuzz_support.h"

namespace velmora::fuzz {
namespace {

// ---- Calls into the core (the only lines to change when its interfaces move).

std::string Rule(std::string_view stored) { return RelativeEntryName(stored); }

// ---- The checks.

void ExpectPlainRelative(std::string_view stored, const std::string& name) {
  const std::string shown = "\"" + Printable(stored) + "\" became \"" + Printable(name) + "\"";
  FUZZ_CHECK(name.find('\0') == std::string::npos, "a zero byte in the name: " + shown);
  FUZZ_CHECK(name.find('\\') == std::string::npos, "a backslash in the name: " + shown);
  FUZZ_CHECK(name.front() != '/', "a leading separator: " + shown);
  FUZZ_CHECK(
      !(name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':'),
      "a drive: " + shown);
  const bool folder = name.back() == '/';
  const bool stored_folder = stored.back() == '/' || stored.back() == '\\';
  FUZZ_CHECK(folder == stored_folder, "the folder mark changed: " + shown);
  std::string_view rest(name);
  if (folder) rest.remove_suffix(1);
  for (;;) {
    const std::size_t end = rest.find('/');
    const std::string_view part = rest.substr(0, end);
    FUZZ_CHECK(part != "..", "a \"..\" part: " + shown);
    FUZZ_CHECK(!part.empty() && part != ".", "an empty or \".\" part: " + shown);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // Joined to a folder, it stays below it.
  const std::filesystem::path base = "/staging";
  const auto joined = (base / name).lexically_normal().generic_string();
  FUZZ_CHECK(joined.rfind("/staging/", 0) == 0, "it leaves the folder: " + shown);
  FUZZ_CHECK(Rule(name) == name, "the rule changes its own result: " + shown);
}

}  // namespace
}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::fuzz;
  const std::string_view stored(reinterpret_cast<const char*>(data), size);
  const std::string name = Rule(stored);
  if (!name.empty()) ExpectPlainRelative(stored, name);
  return 0;
}
