// Fetching the newest package of a model from the vendor server: the version
// text, the model's archive for the chosen voice variant, the unpacking into
// a staging folder and the pick of the package. Touches no window: the
// window's handlers and the command line show the result themselves.
#pragma once

#include <functional>
#include <string>

#include "platform/http_download.h"

namespace velmora {

// The archive-name suffix of a voice variant (the low 8 bits of the voice
// list's item data): "", "_v2", "_m", "_mv2", "_kz"; "" for anything else.
std::string GetVoiceSuffix(int item_data);

// Percentage of the archive received, 0..100.
using DownloadPercent = std::function<void(int percent)>;

// Downloads url into local. A stale archive of the same name is removed
// first, so a failed download leaves none behind.
[[nodiscard]] HttpResult DownloadArchive(const std::string& url, const std::string& local,
                                         const HttpOptions& options,
                                         const DownloadPercent& progress = {});

enum class ServerFetchStatus {
  kStaged,      // the package lies in the staging folder
  kNoVersion,   // no usable version text (message code 0)
  kNoArchive,   // the archive could not be downloaded or read (message code 1)
  kNoPackage,   // the archive holds no package of this model (message code 1)
  kNotOffered,  // the model takes local files only; nothing was asked (message code 1)
};

struct ServerRequest {
  int model = 0;
  int voice_item_data = 0;  // the voice list's item data
  std::string base;         // "scheme://host/wp-content/db/" (ServerBase); empty: unusable
  std::string work_folder;  // where the version file, the archive and the staging folder go
  HttpOptions options;      // timeouts and floor (ServerHttpOptions)
  DownloadPercent progress;
  std::string staging_base;  // where to unpack; empty: the work folder's "update"
};

struct ServerPackage {
  ServerFetchStatus status = ServerFetchStatus::kNoVersion;
  std::string version;  // the server's version text
  std::string digits;   // the version text without "-"
  std::string archive_url;
  std::string package_name;    // the staged package's name
  std::string package_path;    // staging folder + "/" + package_name when staged
  std::string staging_folder;  // the folder this download made; removed after the job
  std::string problem;         // why it failed, for the user; empty when staged
};

// The message code of a failed fetch: 0 without a version, otherwise 1.
int MessageCodeOf(ServerFetchStatus status);

// Version text, archive URL, download, unpacking and pick.
ServerPackage DownloadServerPackage(const ServerRequest& request);

}  // namespace velmora
