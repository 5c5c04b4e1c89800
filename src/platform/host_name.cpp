/*
 * Checks a server host by its syntax alone; nothing is resolved. IsValidServerHost splits off the
 * port, after the closing bracket or else at the first colon, and leaves it to IsValidPort. What
 * remains must consist of the characters allowed for its form.
 */
#include "platform/host_name.h"

#include <cctype>
#include <string_view>

namespace velmora {
namespace {

bool IsHostNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
}

bool IsValidPort(std::string_view port) {
  // Five digits keep value at 99999 or less, so it cannot overflow. "70000" then fails the range
  // check, while "00080" passes as 80.
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

}  // namespace

bool IsValidServerHost(std::string_view host) {
  std::string_view name = host;
  std::string_view port;
  if (!name.empty() && name.front() == '[') {  // [IPv6]:port
    const std::size_t close = name.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    for (char c : name.substr(1, close - 1)) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    }
    const std::string_view after = name.substr(close + 1);
    if (after.empty()) return true;
    return after.front() == ':' && IsValidPort(after.substr(1));
  }
  // Without brackets "::1" is refused: its name would be empty and its port ":1".
  const std::size_t colon = name.find(':');
  if (colon != std::string_view::npos) {
    port = name.substr(colon + 1);
    name = name.substr(0, colon);
    if (!IsValidPort(port)) return false;
  }
  if (name.empty() || name.size() > 253 || name.front() == '.' || name.front() == '-') {
    return false;
  }
  for (char c : name) {
    if (!IsHostNameChar(c)) return false;
  }
  return true;
}


}  // namespace velmora
