// What a fallible function answers: its value, or the reason it has none, in
// words a person can read (they go into the messages the programs print).
//
//   Result<Settings> ReadSettings(...);      // the value or the reason
//   Result<void> MakeFolder(...);            // done, or the reason
//
//   if (auto made = MakeFolder(path); !made) print(made.error());
//   return Fail("cannot open " + path);      // inside such a function
//
// tl::expected rather than std::expected: the clang-14 fuzz build cannot
// compile the latter with Debian 12's library. Functions that answer a
// Result are declared [[nodiscard]]: a reason nobody looked at is a failure
// shown as a success.
#pragma once

#include <string>
#include <tl/expected.hpp>
#include <utility>

namespace velmora {

template <class T>
using Result = tl::expected<T, std::string>;

// The failure of any Result: `return Fail("why");`.
inline tl::unexpected<std::string> Fail(std::string why) {
  return tl::unexpected<std::string>(std::move(why));
}

}  // namespace velmora
