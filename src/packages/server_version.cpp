/*
 * Forms the server's base address, fetches the small version file below it and turns its text into
 * the parts of an archive address. A fetch downloads to a file of its own, reads it back, deletes
 * it and passes the bytes through CleanVersionText. Failure travels as an empty string, with a
 * sentence for the user where the caller asks for one.
 */
#include "packages/server_version.h"

#include <atomic>

#include <cctype>
#include <cstdio>
#include <fstream>

#include "platform/process_info.h"
#include "platform/program_settings.h"

namespace velmora {
namespace {

// A version file is a few dozen bytes; a longer answer is no version file.
constexpr std::uint64_t kVersionFileMaxBytes = 4096;

// The cast matters: std::isalnum is undefined for a negative char, which a byte above 127 can be.
bool IsVersionChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

}  // namespace

// An override replaces only the host. The scheme still comes from the settings, so a scheme
// problem there makes the result empty even with a valid host.
std::string ServerBase(const ProgramSettings& settings, std::string_view host_override) {
  if (host_override.empty()) return settings.ServerBase();
  if (!IsValidServerHost(host_override) || !settings.scheme_problem.empty()) return {};
  return settings.server_scheme + "://" + std::string(host_override) + "/wp-content/db/";
}

HttpOptions ServerHttpOptions() {
  HttpOptions options;
  options.connect_timeout_ms = 15000;
  options.stall_timeout_ms = 30000;
  return options;
}

std::string CleanVersionText(std::string_view raw) {
  // The text ends at the first zero byte.
  raw = raw.substr(0, raw.find('\0'));
  // Only the end is trimmed, before the length check: "01-02-2024\r\n" shrinks from 12 to 10
  // characters and passes, while a leading blank is refused below.
  while (!raw.empty() &&
         (raw.back() == '\n' || raw.back() == '\r' || raw.back() == ' ' || raw.back() == '\t')) {
    raw.remove_suffix(1);
  }
  if (raw.size() < kMinVersionLength || raw.size() > kMaxVersionLength) return {};
  for (char c : raw) {
    if (!IsVersionChar(c)) return {};
  }
  return std::string(raw);
}

std::string VersionDigits(std::string_view version) {
  std::string digits;
  for (char c : version) {
    if (c != '-') digits += c;
  }
  return digits;
}

// The base must already end in "/". Base "B/", version "01-02-2024", prefix "P" and suffix "_m"
// give "B/01-02-2024/P01022024_m.zip".
std::string ArchiveUrl(std::string_view base, std::string_view version, std::string_view prefix,
                       std::string_view voice_suffix) {
  std::string url(base);
  url.append(version).append("/").append(prefix).append(VersionDigits(version));
  return url.append(voice_suffix).append(".zip");
}

namespace {

// Each fetch reads its own file: two programs on one work folder (a window
// and a station) may ask the server at the same moment.
std::string VersionFilePath(const std::string& work_folder) {
  // The process id separates programs, the atomic count separates calls within one, on whatever
  // thread.
  static std::atomic<unsigned> count{0};
  return work_folder + "version-" + std::to_string(ThisProcessId()) + "-" +
         std::to_string(++count) + ".txt";
}

}  // namespace

std::string DescribeHttpFailure(const std::string& url, const HttpResult& result) {
  std::string why;
  switch (result.status) {
    case HttpStatus::kOk: return {};
    case HttpStatus::kHttpError: why = "the server answered HTTP " + std::to_string(result.http_code); break;
    case HttpStatus::kConnectFailed: why = "no connection"; break;
    case HttpStatus::kTimedOut: why = "timed out"; break;
    case HttpStatus::kTooLarge: why = "the answer is too large"; break;
    case HttpStatus::kFileError: why = "the file could not be written in the work folder"; break;
    case HttpStatus::kFailed: why = "the transfer failed"; break;
    case HttpStatus::kStopped: return url + ": stopped";
  }
  // An HTTP error is already told by its code, so its message is not added.
  if (!result.message.empty() && result.status != HttpStatus::kHttpError) {
    why += " (" + result.message + ")";
  }
  return url + ": " + why;
}

VersionFetch FetchVersionExplained(const std::string& url, const std::string& work_folder,
                                   const HttpOptions& base_options) {
  VersionFetch fetch;
  const std::string local = VersionFilePath(work_folder);
  HttpOptions options = base_options;
  // Set on a copy, so the caller's options keep their own limit for later downloads.
  options.max_bytes = kVersionFileMaxBytes;
  const HttpResult result = DownloadUrlToFile(url, local, options);
  if (!result.ok()) {
    fetch.problem = DescribeHttpFailure(url, result);
    return fetch;
  }
  std::string raw;
  {
    // A file shorter than the buffer ends the read early, and gcount gives the true size. A file
    // that does not open gives zero bytes, hence no version. The block closes the stream before
    // the removal, since some systems refuse to delete an open file.
    std::ifstream in(local, std::ios::binary);
    raw.resize(kVersionFileMaxBytes);
    in.read(raw.data(), static_cast<std::streamsize>(raw.size()));
    raw.resize(static_cast<std::size_t>(in.gcount()));
  }
  std::remove(local.c_str());
  fetch.text = CleanVersionText(raw);
  if (fetch.text.empty()) fetch.problem = url + ": holds no version the program can use";
  return fetch;
}

std::string FetchVersionText(const std::string& url, const std::string& work_folder,
                             const HttpOptions& base_options) {
  return FetchVersionExplained(url, work_folder, base_options).text;
}

std::optional<ServerVersion> FetchServerVersion(const std::string& base,
                                                const std::string& work_folder,
                                                const HttpOptions& options) {
  // No usable server settings, no address: nothing is ever asked of a guess.
  if (base.empty()) return std::nullopt;
  ServerVersion version;
  version.text = FetchVersionText(base + "version.txt", work_folder, options);
  if (version.text.empty()) return std::nullopt;
  version.digits = VersionDigits(version.text);
  return version;
}

}  // namespace velmora
