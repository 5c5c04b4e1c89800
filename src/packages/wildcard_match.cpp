#include "packages/wildcard_match.h"

#include <cstddef>

namespace velmora {

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t t = 0;
  auto at = [&pattern](std::size_t i) { return i < pattern.size() ? pattern[i] : '\0'; };

  // Up to the first star every character must match in place.
  while (t < name.size() && at(p) != '*') {
    if (p == pattern.size() || (pattern[p] != name[t] && pattern[p] != '?')) return false;
    ++p;
    ++t;
  }
  // From then on a mismatch goes back to the last star, which swallows one
  // more name character.
  std::size_t pattern_restart = 0;
  std::size_t name_restart = 0;
  while (t < name.size()) {
    if (at(p) == '*') {
      if (++p == pattern.size()) return true;
      pattern_restart = p;
      name_restart = t + 1;
    } else if (p < pattern.size() && (at(p) == name[t] || at(p) == '?')) {
      ++p;
      ++t;
    } else {
      p = pattern_restart;
      t = name_restart++;
    }
  }
  while (at(p) == '*') ++p;
  return p == pattern.size();
}

}  // namespace velmora
