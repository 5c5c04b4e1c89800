/*
 * Copies a text one UTF-8 sequence at a time, replacing the bytes that could disturb a terminal.
 */
#include "cli/terminal_text.h"

#include <cstdio>

#include "platform/utf8_text.h"

namespace velmora::cli {

std::string TerminalText(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceAt(text, at);
    if (length == 0) {
      out += kReplacementCharacter;
      // Moves on a single byte, so a valid sequence right after a broken one is still found.
      ++at;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[at]);
    // Newline and tab are escaped too: a newline comes out as the four characters \x0A.
    if (length == 1 && (c < 0x20 || c == 0x7F)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

}  // namespace velmora::cli
