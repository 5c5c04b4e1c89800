// The vendor server's host as the settings file and --server-host give it:
// a host name, an IPv4 address or [IPv6], with an optional :port, and nothing
// else. It goes into every download URL, so a path, a query or user
// information can never ride along.
#pragma once

#include <string_view>

namespace velmora {

bool IsValidServerHost(std::string_view host);

}  // namespace velmora
