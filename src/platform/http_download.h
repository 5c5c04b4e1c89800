// Fetching one HTTP(S) URL into one local file: the only network access of
// the program. The answer always comes from the server (no-cache request
// headers), an HTTP error status is a failure and leaves no file behind, and
// a connection that cannot be made or stops delivering is given up instead
// of hanging the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

namespace velmora {

enum class HttpStatus {
  kOk,
  kHttpError,      // the server answered with a status of 400 or above
  kConnectFailed,  // refused, unreachable, name not resolved
  kTimedOut,       // connect timeout, or the transfer stalled
  kTooLarge,       // the body is longer than max_bytes
  kFileError,      // the local file could not be written
  kStopped,        // the caller asked for a stop (HttpOptions::stop)
  kFailed,         // any other transfer error
};

struct HttpResult {
  HttpStatus status = HttpStatus::kFailed;
  long http_code = 0;   // last HTTP status seen, 0 if none
  std::string message;  // what went wrong, for logs and the console

  bool ok() const { return status == HttpStatus::kOk; }
};

// received and total bytes of the body; total is 0 while the length is unknown.
using HttpProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;

struct HttpOptions {
  long connect_timeout_ms = 15000;
  // Time without a single byte arriving before the transfer is given up
  // (checked about once a second while the line is idle).
  long stall_timeout_ms = 30000;
  // A transfer that stays slower than this many bytes a second for this many
  // seconds is given up: a server that sends a trickle would otherwise keep
  // the download alive for hours. 0 bytes turns the floor off.
  long low_speed_bytes = 1024;
  long low_speed_seconds = 60;
  // Longest body accepted; 0 means no limit.
  std::uint64_t max_bytes = 0;
  HttpProgress progress;
  // A stop asked for here ends the transfer within about a second (libcurl
  // looks at it as often as at the stall timer; WinHTTP between two reads and
  // when its handles are closed), as a failure that leaves no file behind.
  std::stop_token stop;
};

// Downloads url into path. The body is written to a temporary file beside
// path and renamed over path only when the whole body has arrived, so a
// failure never leaves a partial or error-page file at path (an existing
// file at path is then left as it was).
[[nodiscard]] HttpResult DownloadUrlToFile(const std::string& url, const std::string& path,
                                           const HttpOptions& options = {});

}  // namespace velmora
