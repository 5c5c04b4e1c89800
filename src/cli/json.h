// A minimal JSON writer for the --json outputs.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::cli {

std::string JsonString(std::string_view text);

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
