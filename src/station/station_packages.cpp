/*
 * Settles once per model what the devices of a run get: a package, a reason to skip them, or a
 * refusal to show. For answers from the stored picks first; on a miss it checks the local file or
 * calls Download, then stores the result. Download takes no lock itself and relies on the one For
 * holds, which also guards the staging folder that the models share.
 */
#include "station/station_packages.h"

#include <utility>

#include "device/model_catalogue.h"
#include "packages/local_package.h"
#include "packages/package_versions.h"
#include "packages/server_download.h"
#include "packages/staging_folder.h"
#include "res/texts.h"

namespace velmora {

StationPackages::StationPackages(StationPackageSource source) : source_(std::move(source)) {}

// Downloads are staged below this folder, so the object must outlive the jobs that use them. The
// path is still empty if no download got that far.
StationPackages::~StationPackages() { RemoveStagingFolder(staging_root_); }

StationPackages::Pick StationPackages::For(int model) {
  // Held through the download too: a second caller for the same model waits and then finds the
  // stored pick.
  std::lock_guard lock(mutex_);
  auto it = picks_.find(model);
  if (it != picks_.end()) return it->second;
  Pick pick;
  if (!source_.server) {
    const PackageCheck check = CheckPackageFile(model, source_.package);
    if (!check.accepted) {
      pick.skip = "package is for another model";
    } else {
      PackageChoice package;
      package.path = check.path;
      package.fw_field = ReadPackageVersions(model, check.name).firmware_chars;
      pick.package = package;
    }
  } else {
    pick = Download(model);
  }
  // Skips and refusals are stored as well, so a failed download is not tried again in this run.
  picks_[model] = pick;
  return pick;
}

StationPackages::Pick StationPackages::Download(int model) {
  Pick pick;
  if (!OffersServerDownload(model)) {
    pick.skip = "the server offers no packages for this model";
    return pick;
  }
  // Without a callback the voice is 0. Only an empty optional refuses, so a returned 0 still
  // downloads.
  const std::optional<int> voice = source_.voice_for ? source_.voice_for(model) : 0;
  if (!voice) {
    pick.refusal_status = "no such voice variant for this model";
    return pick;
  }
  if (staging_root_.empty()) {
    staging_root_ = MakeStagingFolderAt(StagingFolderPath(source_.work_folder));
  }
  if (staging_root_.empty()) {
    if (source_.warn) source_.warn("no staging folder could be made in the work folder");
    pick.refusal_message = std::string(txt::kUpdateManually);
    return pick;
  }
  ServerRequest request;
  request.model = model;
  request.voice_item_data = *voice;
  request.base = source_.server_base;
  request.work_folder = source_.work_folder;
  request.options = source_.http;
  request.staging_base = staging_root_ + "/" + std::to_string(model);
  const ServerPackage downloaded = DownloadServerPackage(request);
  if (downloaded.status != ServerFetchStatus::kStaged) {
    // Why, once for the run; each device then says what the window would.
    if (source_.warn) {
      source_.warn("the server download for model " + std::to_string(model) +
                   " failed: " + downloaded.problem);
    }
    pick.refusal_status = std::string(downloaded.status == ServerFetchStatus::kNoPackage
                                          ? txt::kPackageNotFound
                                          : txt::kConnectionError);
    pick.refusal_message = std::string(txt::kUpdateManually);
    return pick;
  }
  PackageChoice package;
  package.path = downloaded.package_path;
  package.fw_field = ReadPackageVersions(model, downloaded.package_name).firmware_chars;
  // Shared by every device of the model: the run removes it, not the job.
  package.staging_folder.clear();
  pick.package = package;
  return pick;
}

}  // namespace velmora
