/*
 * Downloads one URL with libcurl into path + ".part" and renames that over path once the transfer
 * and the closing of the file have succeeded. DownloadUrlToFile creates the part file and hands
 * its ownership to Perform, which runs the transfer with the callbacks WriteBody and
 * ReportProgress. These share a Transfer: a callback that ends the transfer first sets a flag
 * there, and StatusOf reads the flags ahead of libcurl's code to find the real cause. A failure
 * after the part file is made removes it again.
 */
#include "platform/http_download.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "platform/new_file.h"

namespace velmora {
namespace {

// curl_global_init is not thread-safe everywhere, so call_once runs it a single time before the
// first curl_easy_init, even when several threads start downloads together.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

using Clock = std::chrono::steady_clock;

// State of one running transfer, handed to both callbacks as their user pointer. file and progress
// are borrowed from Perform's arguments, which outlive the transfer. last_change starts at
// construction, so the wait for the first byte counts towards the stall timeout.
struct Transfer {
  std::FILE* file = nullptr;
  std::uint64_t written = 0;
  std::uint64_t max_bytes = 0;
  bool too_large = false;
  bool write_failed = false;
  bool stalled = false;
  bool stopped = false;
  const HttpProgress* progress = nullptr;
  std::stop_token stop;
  std::chrono::milliseconds stall_timeout{0};
  curl_off_t last_received = 0;
  Clock::time_point last_change = Clock::now();
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  // Checked before writing, so the file never grows past the limit: with max_bytes 100 and 90
  // written, a chunk of 11 is refused and one of 10 accepted. This also covers a body whose length
  // was not announced.
  if (transfer.max_bytes != 0 && transfer.written + bytes > transfer.max_bytes) {
    transfer.too_large = true;
    return 0;  // a short count makes libcurl end the transfer
  }
  if (std::fwrite(data, 1, bytes, transfer.file) != bytes) {
    transfer.write_failed = true;
    return 0;
  }
  transfer.written += bytes;
  return bytes;
}

// libcurl calls this often while data flows and about once a second while
// the line is idle: the stall timer runs here. (libcurl's own low-speed limit
// averages over several seconds, so it notices a stall only long after it.)
int ReportProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.stop.stop_requested()) {
    transfer.stopped = true;
    return 1;  // ends the transfer
  }
  const Clock::time_point time = Clock::now();
  // now is the running count of received bytes, so an unchanged value means that nothing new
  // arrived. The caller's progress function runs only when it has moved.
  if (now != transfer.last_received) {
    transfer.last_received = now;
    transfer.last_change = time;
    if (transfer.progress && *transfer.progress) {
      (*transfer.progress)(static_cast<std::uint64_t>(now),
                           total > 0 ? static_cast<std::uint64_t>(total) : 0);
    }
  } else if (time - transfer.last_change > transfer.stall_timeout) {
    transfer.stalled = true;
    return 1;  // ends the transfer
  }
  return 0;
}

// The flags go first because libcurl reports only that a callback broke off: a body over the limit
// ends as CURLE_WRITE_ERROR and would otherwise pass for a file error.
HttpStatus StatusOf(CURLcode code, const Transfer& transfer) {
  if (transfer.stopped) return HttpStatus::kStopped;
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) return HttpStatus::kTooLarge;
  if (transfer.stalled) return HttpStatus::kTimedOut;
  if (transfer.write_failed) return HttpStatus::kFileError;
  switch (code) {
    case CURLE_OK:
      return HttpStatus::kOk;
    case CURLE_HTTP_RETURNED_ERROR:
      return HttpStatus::kHttpError;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpStatus::kConnectFailed;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpStatus::kTimedOut;
    case CURLE_WRITE_ERROR:
      return HttpStatus::kFileError;
    default:
      return HttpStatus::kFailed;
  }
}

void RemoveQuietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// Every option of one request; the buffers passed in must outlive the transfer.
void Configure(CURL* h, const std::string& url, const HttpOptions& options, Transfer& transfer,
               curl_slist* headers, char* error_text) {
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Velmora Updater/" VELMORA_VERSION);
  // Makes libcurl fail on a status of 400 or above instead of handing the error page to WriteBody.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
  if (options.low_speed_bytes > 0) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options.low_speed_seconds);
  }
  // Lets libcurl refuse a body whose announced length is already too long before fetching it;
  // WriteBody counts what really arrives.
  if (options.max_bytes != 0) {
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, ReportProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  // Progress calls are off by default. Without this line ReportProgress would not run, and neither
  // a stop nor a stall would be noticed.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
}

// Runs the transfer into the open part file; the file is closed on return.
HttpResult Perform(CURL* h, const std::string& url, const HttpOptions& options,
                   std::unique_ptr<std::FILE, FileCloser> file) {
  Transfer transfer;
  transfer.file = file.get();
  transfer.max_bytes = options.max_bytes;
  transfer.progress = &options.progress;
  transfer.stop = options.stop;
  transfer.stall_timeout = std::chrono::milliseconds(options.stall_timeout_ms);
  // Ask every cache on the way (proxies included) for a fresh answer.
  std::unique_ptr<curl_slist, SlistDeleter> headers(
      curl_slist_append(nullptr, "Cache-Control: no-cache"));
  curl_slist_append(headers.get(), "Pragma: no-cache");
  char error_text[CURL_ERROR_SIZE] = {};
  Configure(h, url, options, transfer, headers.get(), error_text);

  HttpResult result;
  const CURLcode code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.http_code);
  result.status = StatusOf(code, transfer);
  // Some error statuses (authentication) can get past the fail-on-error switch.
  if (result.status == HttpStatus::kOk && result.http_code >= 400) {
    result.status = HttpStatus::kHttpError;
  }
  // fclose flushes what stdio still buffers, so a full disk may show only here. release gives up
  // ownership first, so the file is not closed twice; after a failed transfer the destructor of
  // file closes it.
  if (result.status == HttpStatus::kOk && std::fclose(file.release()) != 0) {
    result.status = HttpStatus::kFileError;
  }
  if (result.status != HttpStatus::kOk) {
    // An error_text that is still empty means libcurl left no detail, so the general text for the
    // code stands in. The lines below replace it where the cause is known better.
    result.message = error_text[0] ? error_text : curl_easy_strerror(code);
    if (result.status == HttpStatus::kTooLarge) result.message = "the answer is too long";
    if (transfer.stalled) result.message = "no data arrived for too long";
    if (transfer.stopped) result.message = "stopped";
    if (code == CURLE_OPERATION_TIMEDOUT && !transfer.stalled && options.low_speed_bytes > 0) {
      result.message = "the transfer stayed below " + std::to_string(options.low_speed_bytes) +
                       " bytes a second for " + std::to_string(options.low_speed_seconds) + " s";
    }
  }
  return result;
}

}  // namespace

HttpResult DownloadUrlToFile(const std::string& url, const std::string& path,
                             const HttpOptions& options) {
  InitCurlOnce();
  HttpResult result;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    result.message = "libcurl could not be initialised";
    return result;
  }
  const std::string part_path = path + ".part";
  // Made new: a link left at the name is removed, never written through.
  std::unique_ptr<std::FILE, FileCloser> file(CreateNewFile(part_path));
  if (!file) {
    result.status = HttpStatus::kFileError;
    result.message = "cannot create " + part_path;
    return result;
  }
  result = Perform(curl.get(), url, options, std::move(file));
  if (!result.ok()) {
    RemoveQuietly(part_path);
    return result;
  }
  std::error_code ec;
  // On Linux this replaces an existing file in one step, so a reader finds either the old file or
  // the whole new one. Both names are in the same folder, as a rename cannot cross file systems.
  std::filesystem::rename(part_path, path, ec);
  if (ec) {
    result.status = HttpStatus::kFileError;
    result.message = "cannot rename " + part_path + ": " + ec.message();
    RemoveQuietly(part_path);
  }
  return result;
}

}  // namespace velmora
