#include "sim/simulate_spec.h"

#include <charconv>
#include <sstream>

#include "device/model_catalogue.h"

namespace velmora::sim {
namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) parts.push_back(part);
  return parts;
}

bool ParseInt(const std::string& text, long long min, long long max, long long* out) {
  long long value = 0;
  int base = 10;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    begin += 2;
  }
  auto [ptr, ec] = std::from_chars(begin, end, value, base);
  if (ec != std::errc() || ptr != end || begin == end || value < min || value > max) return false;
  *out = value;
  return true;
}

bool AllDigits(const std::string& text) {
  return !text.empty() &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// "0300" -> 00 03 00 00, as the package names write versions.
bool ParseVersion(const std::string& text, std::array<std::uint8_t, 4>* out) {
  if (text.size() != 4 || !AllDigits(text)) return false;
  for (int i = 0; i < 4; ++i) (*out)[i] = static_cast<std::uint8_t>(text[i] - '0');
  return true;
}

// Six characters are the date part; the header's first two are then those of v1.0.
bool ParseDbVersion(const std::string& text, std::array<char, 8>* out) {
  if (text.size() == 6) {
    (*out)[0] = '1';
    (*out)[1] = '0';
    std::copy(text.begin(), text.end(), out->begin() + 2);
    return true;
  }
  if (text.size() == 8) {
    std::copy(text.begin(), text.end(), out->begin());
    return true;
  }
  return false;
}

}  // namespace

std::optional<SimulateSpec> ParseSimulateSpec(const std::string& text, std::string* error) {
  auto fail = [error, &text](const std::string& why) -> std::optional<SimulateSpec> {
    if (error) *error = "--simulate " + text + ": " + why;
    return std::nullopt;
  };
  const auto parts = Split(text, ',');
  if (parts.empty()) return fail("a model code is required");
  SimulateSpec spec;
  long long model = 0;
  if (!ParseInt(parts[0], 1, kMaxModelCode, &model)) {
    return fail("the model must be a number from 1 to 23");
  }
  spec.device.model = static_cast<int>(model);
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const auto eq = parts[i].find('=');
    const std::string key = parts[i].substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : parts[i].substr(eq + 1);
    long long number = 0;
    if (key == "drive") {
      if (!ParseInt(value, 0, 25, &number)) return fail("drive must be 0..25");
      spec.drive = static_cast<int>(number);
    } else if (key == "model-byte") {
      if (!ParseInt(value, 0, 255, &number)) return fail("model-byte must be 0..255");
      spec.device.model_byte = static_cast<int>(number);
    } else if (key == "fw") {
      if (!ParseVersion(value, &spec.device.fw_version)) return fail("fw takes four digits");
    } else if (key == "db") {
      if (!ParseDbVersion(value, &spec.device.db_version)) {
        return fail("db takes six or eight characters");
      }
    } else if (key == "no-signature" && eq == std::string::npos) {
      spec.device.signature = false;
    } else {
      return fail("unknown key '" + key + "'");
    }
  }
  return spec;
}

std::shared_ptr<VirtualBackend> AttachSimulatedDevices(const std::vector<SimulateSpec>& specs) {
  auto backend = std::make_shared<VirtualBackend>();
  for (const auto& spec : specs) {
    backend->Attach(spec.drive, std::make_shared<VirtualDevice>(spec.device));
  }
  SetBackend(backend);
  return backend;
}

}  // namespace velmora::sim
