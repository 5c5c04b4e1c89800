#include "packages/server_download.h"

#include <algorithm>
#include <cstdio>

#include "device/model_catalogue.h"
#include "packages/package_versions.h"
#include "packages/server_version.h"
#include "packages/staging_folder.h"
#include "packages/wildcard_match.h"
#include "packages/zip_archive.h"
#include "platform/file_search.h"
#include "platform/path_join.h"

namespace velmora {

std::string GetVoiceSuffix(int item_data) {
  switch (item_data & 0xFF) {
    case 1:
      return "_v2";
    case 2:
      return "_m";
    case 3:
      return "_mv2";
    case 4:
      return "_kz";
    default:
      return "";
  }
}

HttpResult DownloadArchive(const std::string& url, const std::string& local,
                           const HttpOptions& base_options, const DownloadPercent& progress) {
  std::remove(local.c_str());
  HttpOptions options = base_options;
  options.max_bytes = kMaxArchiveBytes;
  if (progress) {
    options.progress = [&progress](std::uint64_t received, std::uint64_t total) {
      if (total != 0)
        progress(static_cast<int>(std::min<std::uint64_t>(received, total) * 100 / total));
    };
  }
  return DownloadUrlToFile(url, local, options);
}

int MessageCodeOf(ServerFetchStatus status) {
  return status == ServerFetchStatus::kNoVersion ? 0 : 1;
}

ServerPackage DownloadServerPackage(const ServerRequest& request) {
  ServerPackage package;
  const std::string prefix(GetModelFilePrefix(request.model));
  // The window offers no download for these; the command line must not either.
  if (!OffersServerDownload(request.model) || prefix.empty()) {
    package.status = ServerFetchStatus::kNotOffered;
    package.problem = "the server offers no packages of model " + std::to_string(request.model);
    return package;
  }
  if (request.base.empty()) {
    package.status = ServerFetchStatus::kNoVersion;
    package.problem = "no usable server is set";
    return package;
  }
  const VersionFetch fetched =
      FetchVersionExplained(request.base + "version.txt", request.work_folder, request.options);
  if (fetched.text.empty()) {
    package.status = ServerFetchStatus::kNoVersion;
    package.problem = fetched.problem;
    return package;
  }
  const ServerVersion server{fetched.text, VersionDigits(fetched.text)};
  const ServerVersion* version = &server;
  package.version = version->text;
  package.digits = version->digits;
  package.archive_url = ArchiveUrl(request.base, package.version, prefix,
                                   GetVoiceSuffix(request.voice_item_data));

  // A failed download is not left for the unpacking to stumble over: an
  // archive of the same name from earlier must not be taken for the new one.
  const std::string local = LocalArchivePath(request.work_folder, prefix, package.digits);
  const HttpResult archive =
      DownloadArchive(package.archive_url, local, request.options, request.progress);
  if (!archive.ok()) {
    package.status = ServerFetchStatus::kNoArchive;
    package.problem = DescribeHttpFailure(package.archive_url, archive);
    return package;
  }
  // A stop asked for once the archive is in: it is not unpacked for nobody.
  if (request.options.stop.stop_requested()) {
    std::remove(local.c_str());
    package.status = ServerFetchStatus::kNoArchive;
    package.problem = package.archive_url + ": stopped";
    return package;
  }
  const auto staging = UnpackArchive(local, request.work_folder, request.staging_base);
  if (!staging) {
    package.status = ServerFetchStatus::kNoArchive;
    package.problem = package.archive_url + ": the archive cannot be unpacked";
    return package;
  }
  // The versions are read from the name, and the engine places the database
  // by the firmware field: a name that is not this model's is no package.
  const std::string name = PickStagedPackage(*staging).value_or(std::string());
  const std::string path = JoinPath(*staging, name);
  const auto found = FindFile(path);
  if (name.empty() || !found || found->kind != EntryKind::kFile ||
      !WildcardMatch(FullPackagePattern(request.model), name)) {
    // Nothing of the refused archive is kept.
    RemoveStagingFolder(*staging);
    package.status = ServerFetchStatus::kNoPackage;
    package.problem = package.archive_url + ": the archive holds no package of model " +
                      std::to_string(request.model);
    return package;
  }
  package.status = ServerFetchStatus::kStaged;
  package.package_name = name;
  package.package_path = path;
  package.staging_folder = *staging;
  return package;
}

}  // namespace velmora
