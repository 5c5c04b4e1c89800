#include "packages/archive_entry_name.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace velmora {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Where the last parent step ("\..\", "\../", "/../" or "/..\") of the name
// ends, or npos. Leading parts going never move it, and once the name is cut
// there no step is left: one search serves every step of the rule (a search
// at every step took seconds for a long name of many short parts).
std::size_t EndOfLastParentStep(std::string_view name) {
  std::size_t end = std::string_view::npos;
  for (std::string_view step : {"\\..\\", "\\../", "/../", "/..\\"}) {
    const std::size_t at = name.rfind(step);
    if (at != std::string_view::npos && (end == std::string_view::npos || at + 4 > end)) {
      end = at + 4;
    }
  }
  return end;
}

// One step of the rule on the rest of the stored name; false when no leading
// part applies any more. step_end: EndOfLastParentStep of the whole name.
bool StripOneLeadingPart(std::string_view stored, std::string_view& name, std::size_t step_end) {
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') {
    name.remove_prefix(2);
    return true;
  }
  if (!name.empty() && IsSeparator(name[0])) {
    name.remove_prefix(1);
    return true;
  }
  // "./" goes too: dropped later, it would leave what follows (a drive) in front.
  if (name.size() >= 2 && name[0] == '.' && IsSeparator(name[1])) {
    name.remove_prefix(2);
    return true;
  }
  // The rest is the end of the stored name: the last parent step lies in it
  // when it starts no earlier than the rest does.
  const std::size_t consumed = stored.size() - name.size();
  if (step_end != std::string_view::npos && step_end - 4 >= consumed) {
    name.remove_prefix(step_end - consumed);
    return true;
  }
  if (name.size() >= 3 && name[0] == '.' && name[1] == '.' && IsSeparator(name[2])) {
    name.remove_prefix(3);
    return true;
  }
  return false;
}

}  // namespace

std::string RelativeEntryName(std::string_view stored) {
  // The system ends a path at a zero byte: such a name would be checked here
  // as one name and created as another.
  if (stored.find('\0') != std::string_view::npos) return {};
  const std::size_t step_end = EndOfLastParentStep(stored);
  std::string_view rest = stored;
  while (StripOneLeadingPart(stored, rest, step_end)) {
  }
  std::string name(rest);
  std::replace(name.begin(), name.end(), '\\', '/');

  // What the rule leaves may still step out (".." or "a/.."): such an entry
  // is not extracted. "." and empty parts are dropped.
  const bool folder = !name.empty() && name.back() == '/';
  std::string result;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string_view part = std::string_view(name).substr(start, end - start);
    if (part == "..") return {};
    if (!part.empty() && part != ".") {
      if (!result.empty()) result += '/';
      result += part;
    }
    start = end + 1;
  }
  if (result.empty()) return {};
  if (folder) result += '/';
  return result;
}

}  // namespace velmora
