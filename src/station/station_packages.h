// The packages of a run over several devices: a local file checked against
// each device's model, or the server's package of each model, downloaded
// once for the whole run into the work folder's "update/<model>" and removed
// when the run ends.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "packages/package_choice.h"
#include "platform/http_download.h"

namespace velmora {

struct StationPackageSource {
  bool server = false;
  std::string package;  // the local package file (not server)
  // The server's address and the download's timeouts (server).
  std::string server_base;
  HttpOptions http;
  std::string work_folder;  // ending in a separator
  // The voice variant to download for a model; nothing when the model offers
  // no such variant (the devices of that model are refused).
  std::function<std::optional<int>(int model)> voice_for;
  // Told once per model why its download failed, for the run's own output.
  std::function<void(const std::string& why)> warn;
};

class StationPackages {
 public:
  explicit StationPackages(StationPackageSource source);
  ~StationPackages();
  StationPackages(const StationPackages&) = delete;
  StationPackages& operator=(const StationPackages&) = delete;

  struct Pick {
    std::optional<PackageChoice> package;
    std::string skip;            // the device takes no part, and why
    std::string refusal_status;  // the job cannot start, and what the window would say
    std::string refusal_message;
  };
  // Thread-safe; a model's download happens once, whoever asks first.
  Pick For(int model);

 private:
  Pick Download(int model);

  StationPackageSource source_;
  std::mutex mutex_;
  std::map<int, Pick> picks_;
  std::string staging_root_;  // the run's "update" folder, once made
};

}  // namespace velmora
