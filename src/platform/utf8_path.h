// Paths the program keeps as UTF-8 text (every path it is given or makes),
// turned into std::filesystem paths and back. A path made from a plain
// std::string is read in the system's narrow code page on Windows, which
// garbles every name that is not ASCII; made from UTF-8 it names the file the
// user gave. On Linux both are the same bytes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora {

inline std::filesystem::path Utf8Path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8Text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace velmora
