// The vendor server's address and the version text it publishes in
// "version.txt": the text names the folder of the current archives and,
// without its "-", the middle part of their names.
#pragma once

#include <string>
#include <string_view>

#include "platform/host_name.h"
#include "platform/http_download.h"

namespace velmora {

inline constexpr std::size_t kMinVersionLength = 10;  // the length of "00-00-0000"
// The local archive is named prefix + text without "-" + ".zip": with the
// longest prefix (10 characters) that stays well within the 255 bytes a file
// name may have.
inline constexpr std::size_t kMaxVersionLength = 200;

// Forms g_strServerBase and g_strVersionUrl from the program settings unless
// they are formed already.
void EnsureServerAddress();
// Overrides the settings' host for this run ("HOST" or "HOST:PORT", the
// scheme stays as set) and forms the address anew. False for a host that is
// not a plain host name or address with an optional port.
bool SetServerHost(std::string_view host);

// Connect and stall timeouts of the server requests (tests shorten them).
void SetServerTimeouts(long connect_timeout_ms, long stall_timeout_ms);
HttpOptions ServerHttpOptions();

// The version text as it is used: trailing line breaks and blanks removed;
// empty unless 10 to 200 characters of letters, digits, ".", "_" and "-"
// remain. The text goes into a URL and a file name, so nothing else passes.
std::string CleanVersionText(std::string_view raw);

// The version text without its "-": the middle part of the archive names.
std::string VersionDigits(std::string_view version);
// Where the model's archive of a version lies on the server:
// base + version + "/" + prefix + digits + suffix + ".zip".
std::string ArchiveUrl(std::string_view base, std::string_view version, std::string_view prefix,
                       std::string_view voice_suffix);

// Fetches url into "version.txt" of the work folder, reads and deletes it.
// The version text, or empty when there is none (no answer, an HTTP error,
// or a text that CleanVersionText refuses).
std::string FetchVersionText(const std::string& url);

// Fetches the version text from g_strVersionUrl into g_strServerVersion; on
// success also sets g_strServerVersionDigits and returns true.
bool FetchServerVersion();

}  // namespace velmora
