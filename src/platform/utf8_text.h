// Texts from outside (file names, manifests, device bytes) as UTF-8: where a
// well-formed sequence starts, and the same text with every byte that starts
// none replaced by U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at text[at], or 0 when the
// byte there starts none (a stray continuation byte, an overlong form, a
// surrogate, a code point beyond U+10FFFF, a sequence cut short).
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at);

// The text with each byte that starts no well-formed sequence replaced by
// U+FFFD, one per byte; well-formed text comes back as it was.
std::string ValidUtf8(std::string_view text);

}  // namespace velmora
