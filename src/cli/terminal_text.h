// Texts from outside (a manifest, a file name) as a terminal may show them.
#pragma once

#include <string>
#include <string_view>

namespace velmora::cli {

// Control characters written as \xNN, bytes that are not UTF-8 as U+FFFD: a
// text from a file must not steer the terminal.
std::string TerminalText(std::string_view text);

}  // namespace velmora::cli
