// A backup's folder name, "<model>-YYYYMMDD-HHMMSS-mmm-d<drive>", and the
// moment a backup is taken as its name and its manifest write it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct ParsedBackupName {
  std::string model;
  std::string stamp;  // YYYYMMDD-HHMMSS-mmm, local time
  int drive = 0;
};
// Nothing when the name is not of that form.
std::optional<ParsedBackupName> ParseBackupName(std::string_view name);

struct BackupMoment {
  std::string stamp;    // for the name, local time
  std::string created;  // for the manifest, local time
  std::string utc;      // for the manifest
};
BackupMoment BackupMomentNow();

// The name's stamp, `later` milliseconds after the moment.
std::string BackupStamp(const BackupMoment& moment, int later);

}  // namespace velmora
