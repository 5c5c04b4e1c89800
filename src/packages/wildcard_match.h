// The matcher that checks a package file name against its model's pattern.
#pragma once

#include <string_view>

namespace velmora {

// "?" matches exactly one character, "*" any run of characters (also none);
// every other character must appear as written (case-sensitive). An empty
// pattern matches only an empty name.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace velmora
