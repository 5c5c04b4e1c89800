// Downloads on Windows through WinHTTP, the system's own HTTP client: it uses
// the system's proxy settings and certificate store, as the user expects of a
// Windows program. The rules are those of the libcurl download on Linux.
#include <windows.h>
#include <winhttp.h>
#include <winsock2.h>  // WSAETIMEDOUT

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/http_download.h"
#include "platform/new_file.h"
#include "platform/wide_text_win.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

struct InternetCloser {
  void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

constexpr DWORD kMaxRedirects = 5;

HttpResult Failure(HttpStatus status, std::string message) {
  HttpResult result;
  result.status = status;
  result.message = std::move(message);
  return result;
}

// What a failed WinHTTP call means for the caller; `stage` says what was tried.
HttpResult FailureOf(DWORD code, const char* stage) {
  const std::string text =
      std::string(stage) + ": " + SystemMessage(code, GetModuleHandleW(L"winhttp.dll"));
  switch (code) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return Failure(std::string_view(stage) == "connecting" ? HttpStatus::kConnectFailed
                                                             : HttpStatus::kFailed,
                     text);
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // what some WinHTTP implementations pass on from the socket
      return Failure(HttpStatus::kTimedOut, text);
    default:
      return Failure(HttpStatus::kFailed, text);
  }
}

// A numeric header of the answer; false when the server did not send it.
bool QueryNumber(HINTERNET request, DWORD query, std::uint64_t* value) {
  wchar_t text[32];
  DWORD size = sizeof text;
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return false;
  }
  try {
    *value = std::stoull(std::wstring(text, size / sizeof(wchar_t)));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // with the query
  bool secure = false;
};

bool CrackUrl(const std::string& url, Target* target) {
  const std::wstring wide = Widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return false;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return false;
  target->host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target->port = parts.nPort;
  target->path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo) target->path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target->path.empty()) target->path = L"/";
  target->secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return !target->host.empty();
}

Internet OpenSession(const HttpOptions& options) {
  const std::wstring agent = L"Velmora Updater/" + Widen(VELMORA_VERSION);
  Internet session(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {  // before Windows 8.1: the proxy set with netsh
    session.reset(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                              WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  }
  if (!session) return session;
  // Waiting for the first byte of an answer, and for each later one, is the
  // stall timer: WinHTTP gives up a read that gets nothing for this long.
  const int connect = static_cast<int>(options.connect_timeout_ms);
  const int stall = static_cast<int>(options.stall_timeout_ms);
  WinHttpSetTimeouts(session.get(), connect, connect, stall, stall);
  return session;
}

// Redirects are followed to http and https only (WinHTTP speaks nothing
// else), from https to http too, as on Linux, and at most five times. Both
// are options of the request: a session does not pass the limit on.
void SetRedirectRules(HINTERNET request) {
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS;
  WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  DWORD redirects = kMaxRedirects;
  WinHttpSetOption(request, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects,
                   sizeof redirects);
}

// Gives up a transfer that stays below the floor for the floor's time: a
// server that sends a trickle would otherwise keep it alive for hours.
class SpeedFloor {
 public:
  explicit SpeedFloor(const HttpOptions& options)
      : bytes_(options.low_speed_bytes), seconds_(options.low_speed_seconds) {}

  // Called after every read; false when the floor has been missed.
  bool Note(std::uint64_t received) {
    if (bytes_ <= 0 || seconds_ <= 0) return true;
    const Clock::time_point now = Clock::now();
    if (now - window_start_ < std::chrono::seconds(seconds_)) return true;
    const double seconds = std::chrono::duration<double>(now - window_start_).count();
    if (static_cast<double>(received - window_bytes_) < static_cast<double>(bytes_) * seconds) {
      return false;
    }
    window_start_ = now;
    window_bytes_ = received;
    return true;
  }

  std::string Message() const {
    return "the transfer stayed below " + std::to_string(bytes_) + " bytes a second for " +
           std::to_string(seconds_) + " s";
  }

 private:
  long bytes_;
  long seconds_;
  Clock::time_point window_start_ = Clock::now();
  std::uint64_t window_bytes_ = 0;
};

bool IsTimeout(DWORD code) { return code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT; }

// Reads the body into the open part file. Each read takes only what has
// arrived: a read for more would wait for the buffer to fill, and the speed
// floor would not be looked at while a trickle fills it.
HttpResult ReadBody(HINTERNET request, const HttpOptions& options, std::FILE* file,
                    std::uint64_t total) {
  std::vector<char> buffer(64 * 1024);
  std::uint64_t received = 0;
  SpeedFloor floor(options);
  for (;;) {
    // Waits for data up to the receive timeout: the stall timer.
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) {
      const DWORD code = GetLastError();
      if (IsTimeout(code)) return Failure(HttpStatus::kTimedOut, "no data arrived for too long");
      return FailureOf(code, "receiving");
    }
    if (available == 0) break;  // the end of the body
    DWORD read = 0;
    const DWORD wanted = std::min<DWORD>(available, static_cast<DWORD>(buffer.size()));
    if (!WinHttpReadData(request, buffer.data(), wanted, &read)) {
      const DWORD code = GetLastError();
      if (IsTimeout(code)) return Failure(HttpStatus::kTimedOut, "no data arrived for too long");
      return FailureOf(code, "receiving");
    }
    if (read == 0) break;
    if (options.max_bytes != 0 && received + read > options.max_bytes) {
      return Failure(HttpStatus::kTooLarge, "the answer is too long");
    }
    if (std::fwrite(buffer.data(), 1, read, file) != read) {
      return Failure(HttpStatus::kFileError, "cannot write the downloaded data");
    }
    received += read;
    if (options.progress) options.progress(received, total);
    if (!floor.Note(received)) return Failure(HttpStatus::kTimedOut, floor.Message());
  }
  if (total != 0 && received != total) {
    return Failure(HttpStatus::kFailed, "the connection closed after " + std::to_string(received) +
                                            " of " + std::to_string(total) + " bytes");
  }
  HttpResult result;
  result.status = HttpStatus::kOk;
  return result;
}

// Sends the request and reads the answer into the file.
HttpResult Exchange(HINTERNET request, const HttpOptions& options, std::FILE* file) {
  SetRedirectRules(request);
  const wchar_t* headers = L"Cache-Control: no-cache\r\nPragma: no-cache";
  if (!WinHttpSendRequest(request, headers, static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0,
                          0)) {
    return FailureOf(GetLastError(), "connecting");
  }
  if (!WinHttpReceiveResponse(request, nullptr)) {
    const DWORD code = GetLastError();
    if (IsTimeout(code)) return Failure(HttpStatus::kTimedOut, "no answer arrived for too long");
    return FailureOf(code, "waiting for the answer");
  }
  std::uint64_t status = 0;
  QueryNumber(request, WINHTTP_QUERY_STATUS_CODE, &status);
  if (status >= 300) {
    // The same words as libcurl's for an error status; a 3xx that is left
    // is a redirect to somewhere other than http or https.
    HttpResult result = status >= 400
                            ? Failure(HttpStatus::kHttpError,
                                      "The requested URL returned error: " + std::to_string(status))
                            : Failure(HttpStatus::kFailed, "a redirect (" + std::to_string(status) +
                                                               ") to something other than http(s)");
    result.http_code = static_cast<long>(status);
    return result;
  }
  std::uint64_t total = 0;
  QueryNumber(request, WINHTTP_QUERY_CONTENT_LENGTH, &total);
  if (options.max_bytes != 0 && total > options.max_bytes) {
    HttpResult result = Failure(HttpStatus::kTooLarge, "the answer is too long");
    result.http_code = static_cast<long>(status);
    return result;
  }
  HttpResult result = ReadBody(request, options, file, total);
  result.http_code = static_cast<long>(status);
  return result;
}

HttpResult Fetch(const std::string& url, const HttpOptions& options, std::FILE* file) {
  Target target;
  if (!CrackUrl(url, &target)) {
    return Failure(HttpStatus::kFailed, "not an http or https address: " + url);
  }
  Internet session = OpenSession(options);
  if (!session) return FailureOf(GetLastError(), "starting WinHTTP");
  Internet connection(WinHttpConnect(session.get(), target.host.c_str(), target.port, 0));
  if (!connection) return FailureOf(GetLastError(), "connecting");
  // WINHTTP_FLAG_REFRESH: no answer from a cache; the headers ask every
  // cache on the way (proxies included) for a fresh one too.
  Internet request(
      WinHttpOpenRequest(connection.get(), L"GET", target.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                         WINHTTP_DEFAULT_ACCEPT_TYPES,
                         WINHTTP_FLAG_REFRESH | (target.secure ? WINHTTP_FLAG_SECURE : 0)));
  if (!request) return FailureOf(GetLastError(), "connecting");
  // A stop closes the request's handle (once, here or below): WinHTTP then
  // ends the call that waits on it, whatever it waits for, with an error
  // that is read as the stop.
  std::atomic<bool> closed_by_stop{false};
  HttpResult result;
  {
    const HINTERNET handle = request.get();
    const std::stop_callback on_stop(options.stop, [handle, &closed_by_stop] {
      if (!closed_by_stop.exchange(true)) WinHttpCloseHandle(handle);
    });
    result = Exchange(handle, options, file);
  }
  if (closed_by_stop.load()) {
    request.release();
    return Failure(HttpStatus::kStopped, "stopped");
  }
  return result;
}

}  // namespace

HttpResult DownloadUrlToFile(const std::string& url, const std::string& path,
                             const HttpOptions& options) {
  const std::string part_path = path + ".part";
  const std::wstring part = Widen(part_path);
  // Made new: a link left at the name is removed, never written through.
  std::unique_ptr<std::FILE, FileCloser> file(CreateNewFile(part_path));
  if (!file) return Failure(HttpStatus::kFileError, "cannot create " + part_path);
  HttpResult result = Fetch(url, options, file.get());
  if (result.ok() && std::fclose(file.release()) != 0) {
    result = Failure(HttpStatus::kFileError, "cannot write " + part_path);
  }
  file.reset();
  if (!result.ok()) {
    DeleteFileW(part.c_str());
    return result;
  }
  if (!MoveFileExW(part.c_str(), Widen(path).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    result.status = HttpStatus::kFileError;
    result.message = "cannot rename " + part_path + ": " + SystemMessage(GetLastError());
    DeleteFileW(part.c_str());
  }
  return result;
}

}  // namespace velmora
