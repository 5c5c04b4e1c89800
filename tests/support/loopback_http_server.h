// A real HTTP server on 127.0.0.1 for the download tests: serves files from
// memory, answers 404 for everything else, can hold a request without
// answering (a stalled server), sends requests elsewhere, and records every
// request it saw.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace velmora::testing {

struct SeenRequest {
  std::string path;
  std::string cache_control;
  std::string pragma;
};

class LoopbackHttpServer {
 public:
  LoopbackHttpServer();  // listening on a free port when it returns
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  std::string HostAndPort() const;                 // "127.0.0.1:PORT"
  std::string Url(const std::string& path) const;  // "http://127.0.0.1:PORT" + path

  void SetFile(const std::string& path, std::string body);
  void RemoveFile(const std::string& path);
  // Requests for path get a header promising total_length bytes, then the
  // first part, then nothing until ReleaseStalls (or the server's end), when
  // the connection is closed short of the promised length.
  void SetStall(const std::string& path, std::string first_part, std::size_t total_length);
  void ReleaseStalls();
  // Requests for path get a body of total_length bytes that arrives `chunk`
  // bytes at a time, one chunk every `interval_ms`: a server that never
  // stops but never gets anywhere.
  void SetTrickle(const std::string& path, std::size_t chunk, int interval_ms,
                  std::size_t total_length);
  // Requests for path are sent on to location (a full URL or a path).
  void SetRedirect(const std::string& path, std::string location);
  // Blocks until n requests for path have arrived.
  void WaitForRequests(const std::string& path, int n);

  std::vector<SeenRequest> Requests();
  int CountOf(const std::string& path);

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable released_;
  bool stopping_ = false;
  bool released_stalls_ = false;
  std::condition_variable arrived_;
  std::map<std::string, std::string> files_;
  struct Stall {
    std::string first_part;
    std::size_t total_length = 0;
  };
  std::map<std::string, Stall> stalls_;
  struct Trickle {
    std::size_t chunk = 0;
    int interval_ms = 0;
    std::size_t total_length = 0;
  };
  std::map<std::string, Trickle> trickles_;
  std::map<std::string, std::string> redirects_;
  std::vector<SeenRequest> requests_;
};

// A port on 127.0.0.1 that refuses connections: bound, never listening, for
// as long as the object lives.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  int port() const { return port_; }

 private:
  std::intptr_t fd_ = -1;  // the socket (a handle on Windows)
  int port_ = 0;
};

}  // namespace velmora::testing
