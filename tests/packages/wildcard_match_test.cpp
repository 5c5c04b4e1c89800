// The wildcard matcher behind the package name rules.
#include "packages/wildcard_match.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(WildcardMatch, FollowsTheStarAndQuestionMarkRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"a*c", "abbbc", true},
      {"a*c", "ac", true},
      {"a*c", "ab", false},
      {"F????.bin", "F0200.bin", true},
      {"F????.bin", "F02000.bin", false},
      {"F????.bin", "F020.bin", false},
      {"", "", true},
      {"", "a", false},
      {"a", "", false},
      {"*", "", true},
      {"*", "anything", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"*x", "xyx", true},
      {"*ab", "aab", true},
      {"a?c", "abc", true},
      {"ab", "abc", false},
      {"abc", "ab", false},
      {"*.bin", "x.BIN", false},
      {"a**", "a", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
  }
}

}  // namespace
}  // namespace velmora
