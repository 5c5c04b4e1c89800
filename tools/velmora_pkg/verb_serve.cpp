// velmora-pkg serve: a published tree over HTTP on 127.0.0.1 only, so the
// server download can be tried end to end without the vendor's server.
#include <httplib.h>

#include <filesystem>
#include <iostream>
#include <memory>

#include "pkg.h"
#include "platform/utf8_path.h"

namespace velmora::pkg {

// Only declares the subcommand here; the returned runner does the serving and must be called after
// parsing has filled in the options.
Runner AddServe(CLI::App& app) {
  struct Options {
    std::string dir;
    int port = 0;
  };
  // Shared because CLI11 writes through references to these fields after this function has
  // returned; the runner's copy keeps them alive.
  auto o = std::make_shared<Options>();
  auto* cmd = app.add_subcommand("serve", "Serve a folder over HTTP on 127.0.0.1");
  cmd->add_option("DIR", o->dir, "Folder to serve (the --out of publish)")->required();
  cmd->add_option("--port", o->port, "Port; 0 (the default) picks a free one")
      ->check(CLI::Range(0, 65535));
  return [o]() -> int {
    // With an error code, a path that can't be examined yields false instead of throwing.
    std::error_code ec;
    if (!std::filesystem::is_directory(Utf8Path(o->dir), ec)) {
      std::cerr << "velmora-pkg serve: " << o->dir << " is not a folder\n";
      return kExitProblem;
    }
    httplib::Server server;
    if (!server.set_mount_point("/", o->dir)) {
      std::cerr << "velmora-pkg serve: cannot serve " << o->dir << "\n";
      return kExitProblem;
    }
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
      std::cerr << request.method << " " << request.path << " " << response.status << "\n";
    });
    const char* host = "127.0.0.1";
    int port = o->port;
    // Both ways of binding report failure as -1, so one check covers them: if 8080 is taken, port
    // becomes -1 while the message still names 8080 from the options.
    if (port == 0) {
      port = server.bind_to_any_port(host);
    } else if (!server.bind_to_port(host, port)) {
      port = -1;
    }
    if (port <= 0) {
      std::cerr << "velmora-pkg serve: cannot listen on " << host << ":" << o->port << "\n";
      return kExitProblem;
    }
    // Printed between binding and listening: the picked port is known by now, and the next call
    // blocks, so endl flushes first.
    std::cout << "Serving " << o->dir << " at http://" << host << ":" << port << "/" << std::endl;
    return server.listen_after_bind() ? kExitOk : kExitProblem;
  };
}

}  // namespace velmora::pkg
