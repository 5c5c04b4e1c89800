/*
 * Answers GET requests on a thread of its own, from maps that a test may change while the server
 * runs. One handler records each request, then looks for its path among files, stalls, trickles
 * and redirects, in that order, and otherwise answers 404. One mutex guards the maps, the request
 * list and the flags; one condition wakes tests waiting for requests, the other wakes responses
 * held in a stall or trickle. A separate small class keeps a port bound without listening, so that
 * connections to it are refused.
 */
#include "support/loopback_http_server.h"

#include <httplib.h>  // on Windows it brings (and starts) Winsock too
#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace velmora::testing {

LoopbackHttpServer::LoopbackHttpServer() : server_(std::make_unique<httplib::Server>()) {
  server_->Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
    std::unique_lock lock(mutex_);
    // Recorded before the lookup, so requests that end in a 404 or a redirect are counted too.
    requests_.push_back({request.path, request.get_header_value("Cache-Control"),
                         request.get_header_value("Pragma")});
    arrived_.notify_all();
    if (auto file = files_.find(request.path); file != files_.end()) {
      response.set_content(file->second, "application/octet-stream");
      return;
    }
    if (auto stall = stalls_.find(request.path); stall != stalls_.end()) {
      // Copied because the content provider runs after this handler has returned and let go of the
      // lock, when the map entry may have been replaced.
      const Stall s = stall->second;
      response.set_content_provider(
          s.total_length, "application/octet-stream",
          [this, s](size_t offset, size_t, httplib::DataSink& sink) {
            // The offset is the number of body bytes sent so far. The first call sends the first
            // part and the next one finds a larger offset and waits; an empty first part goes
            // straight to the wait.
            if (offset == 0 && !s.first_part.empty()) {
              sink.write(s.first_part.data(), s.first_part.size());
              return true;
            }
            std::unique_lock wait_lock(mutex_);
            released_.wait(wait_lock, [this] { return stopping_ || released_stalls_; });
            return false;
          });
      return;
    }
    if (auto trickle = trickles_.find(request.path); trickle != trickles_.end()) {
      const Trickle t = trickle->second;
      response.set_content_provider(
          t.total_length, "application/octet-stream",
          [this, t](size_t offset, size_t, httplib::DataSink& sink) {
            std::unique_lock wait_lock(mutex_);
            // Both the pause between chunks and the check for shutdown: it is true only when the
            // server is stopping. ReleaseStalls wakes this wait too, but the condition stays false
            // and the pause goes on.
            if (released_.wait_for(wait_lock, std::chrono::milliseconds(t.interval_ms),
                                   [this] { return stopping_; })) {
              return false;
            }
            // Let go before writing, so a slow client does not hold up other requests or the
            // test's own calls.
            wait_lock.unlock();
            // The last part is cut to what is left: with a total of 10 and chunks of 4, the parts
            // are 4, 4 and 2 bytes.
            const std::string part(std::min(t.chunk, t.total_length - offset), 't');
            sink.write(part.data(), part.size());
            return true;
          });
      return;
    }
    if (auto redirect = redirects_.find(request.path); redirect != redirects_.end()) {
      response.set_redirect(redirect->second, 302);
      return;
    }
    response.status = 404;
    response.set_content("not found", "text/plain");
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only takes effect once the accept loop runs.
  while (!server_->is_running()) std::this_thread::yield();
}

// The flag is set under the lock so that no waiting response can miss it. Waiters must be woken
// before the join, because a response still held in a stall would keep the server thread from
// ending.
LoopbackHttpServer::~LoopbackHttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  released_.notify_all();
  server_->stop();
  thread_.join();
}

std::string LoopbackHttpServer::HostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::string LoopbackHttpServer::Url(const std::string& path) const {
  return "http://" + HostAndPort() + path;
}

void LoopbackHttpServer::SetFile(const std::string& path, std::string body) {
  std::lock_guard lock(mutex_);
  files_[path] = std::move(body);
}

// Files are looked up first, so removing one lets a stall, trickle or redirect set for the same
// path take effect.
void LoopbackHttpServer::RemoveFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  files_.erase(path);
}

void LoopbackHttpServer::SetStall(const std::string& path, std::string first_part,
                                  std::size_t total_length) {
  std::lock_guard lock(mutex_);
  stalls_[path] = {std::move(first_part), total_length};
}

void LoopbackHttpServer::SetTrickle(const std::string& path, std::size_t chunk, int interval_ms,
                                    std::size_t total_length) {
  std::lock_guard lock(mutex_);
  trickles_[path] = {chunk, interval_ms, total_length};
}

void LoopbackHttpServer::SetRedirect(const std::string& path, std::string location) {
  std::lock_guard lock(mutex_);
  redirects_[path] = std::move(location);
}

void LoopbackHttpServer::ReleaseStalls() {
  {
    std::lock_guard lock(mutex_);
    // Stays set for the rest of the server's life, so a stall set up later sends its first part
    // and then closes without waiting.
    released_stalls_ = true;
  }
  released_.notify_all();
}

void LoopbackHttpServer::WaitForRequests(const std::string& path, int n) {
  std::unique_lock lock(mutex_);
  // Counts the whole record each time, so requests that arrived before this call count towards n.
  arrived_.wait(lock, [&] {
    int count = 0;
    for (const auto& request : requests_) count += request.path == path ? 1 : 0;
    return count >= n;
  });
}

std::vector<SeenRequest> LoopbackHttpServer::Requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

int LoopbackHttpServer::CountOf(const std::string& path) {
  std::lock_guard lock(mutex_);
  int count = 0;
  for (const auto& request : requests_) count += request.path == path ? 1 : 0;
  return count;
}

RefusingPort::RefusingPort() {
  const auto fd = ::socket(AF_INET, SOCK_STREAM, 0);
  fd_ = static_cast<std::intptr_t>(fd);  // -1 for a failure, as INVALID_SOCKET becomes
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one; getsockname then reads back which it was.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (fd_ < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot bind a loopback port");
  }
  port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
#ifdef _WIN32
  if (fd_ >= 0) ::closesocket(static_cast<SOCKET>(fd_));
#else
  if (fd_ >= 0) ::close(static_cast<int>(fd_));
#endif
}

}  // namespace velmora::testing
