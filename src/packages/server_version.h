// The vendor server's address and the version text it publishes in
// "version.txt": the text names the folder of the current archives and,
// without its "-", the middle part of their names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/host_name.h"
#include "platform/http_download.h"

namespace velmora {

struct ProgramSettings;

inline constexpr std::size_t kMinVersionLength = 10;  // the length of "00-00-0000"
// The local archive is named prefix + text without "-" + ".zip": with the
// longest prefix (10 characters) that stays well within the 255 bytes a file
// name may have.
inline constexpr std::size_t kMaxVersionLength = 200;

// "scheme://host/wp-content/db/" of the settings, with the host replaced for
// one run when host_override is not empty (--server-host); empty when the
// settings' server is unusable (a wrong scheme or host) or the override is
// no host name.
std::string ServerBase(const ProgramSettings& settings, std::string_view host_override = {});

// Connect and stall timeouts of the server requests, with the low-speed floor.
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
std::string FetchVersionText(const std::string& url, const std::string& work_folder,
                             const HttpOptions& options);

// The version file fetched, or why not ("<url>: the server answered HTTP 404").
struct VersionFetch {
  std::string text;  // cleaned; empty when there is none
  std::string problem;
};
VersionFetch FetchVersionExplained(const std::string& url, const std::string& work_folder,
                                   const HttpOptions& options);
// Why a download failed, for the user: the address and what happened.
std::string DescribeHttpFailure(const std::string& url, const HttpResult& result);

struct ServerVersion {
  std::string text;    // g_strServerVersion: the folder of the archives
  std::string digits;  // g_strServerVersionDigits: the text without "-"
};
// The version text of base + "version.txt"; nothing when there is none (or no base).
[[nodiscard]] std::optional<ServerVersion> FetchServerVersion(const std::string& base,
                                                              const std::string& work_folder,
                                                              const HttpOptions& options);

}  // namespace velmora
