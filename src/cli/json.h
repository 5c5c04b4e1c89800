// A minimal JSON writer for the --json outputs.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::cli {

// A JSON string: control characters escaped, and bytes that are not UTF-8
// (a file name may hold any) each replaced by U+FFFD.
std::string JsonString(std::string_view text);
// A text from outside (a manifest, a file name) as a terminal may show it:
// control characters written as \xNN, bytes that are not UTF-8 as U+FFFD.
std::string TerminalText(std::string_view text);

class JsonObject {
 public:
  JsonObject& Add(std::string_view key, std::string_view value);
  JsonObject& Add(std::string_view key, const char* value) { return Add(key, std::string_view(value)); }
  JsonObject& Add(std::string_view key, long long value);
  JsonObject& Add(std::string_view key, int value) { return Add(key, static_cast<long long>(value)); }
  JsonObject& Add(std::string_view key, bool value);
  JsonObject& AddRaw(std::string_view key, std::string_view json);
  std::string Str() const;

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

}  // namespace velmora::cli
