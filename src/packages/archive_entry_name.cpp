#include "packages/archive_entry_name.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace velmora {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// One step of the rule; false when no leading part applies any more.
bool StripOneLeadingPart(std::string_view& name) {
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
  std::size_t cut = std::string_view::npos;
  for (std::string_view step : {"\\..\\", "\\../", "/../", "/..\\"}) {
    const std::size_t at = name.rfind(step);
    if (at != std::string_view::npos && (cut == std::string_view::npos || at + 4 > cut)) {
      cut = at + 4;
    }
  }
  if (cut != std::string_view::npos) {
    name.remove_prefix(cut);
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
  while (StripOneLeadingPart(stored)) {
  }
  std::string name(stored);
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
