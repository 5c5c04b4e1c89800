// The process-wide state of update packages: the accepted package, the
// staging folder and what the last server download found. Written on the UI
// thread and the download thread, read by the update worker: every value is
// guarded.
#pragma once

#include <array>
#include <string>

#include "packages/guarded.h"

namespace velmora {

// The accepted package file (full path); set by the local choice and by the
// server download, never cleared.
extern Guarded<std::string> g_strPackagePath;
// The staging folder that holds the accepted package when this run's server
// download made it; empty when the package is a file the user chose.
extern Guarded<std::string> g_strPackageStagingFolder;
// The four firmware characters of the last package name shown.
extern Guarded<std::array<char, 4>> acPackageFwVersion;

// The work folder followed by "update" (no trailing separator); set by every unpacking.
extern Guarded<std::string> g_strStagingFolder;
// Name of the ".bin" file that the last pick of the staging folder found; never cleared.
extern Guarded<std::string> g_strStagedPackageName;

// "scheme://host/wp-content/db/" and its "version.txt", formed from the
// program settings on first use (or by SetServerHost).
extern Guarded<std::string> g_strServerBase;
extern Guarded<std::string> g_strVersionUrl;
// The version text of the last version request ("00-00-0000" at start, empty
// after a request that brought no version), and the same without "-".
extern Guarded<std::string> g_strServerVersion;
extern Guarded<std::string> g_strServerVersionDigits;
extern Guarded<std::string> g_strArchiveUrl;

// Everything above back to its start value (tests, a new command).
void ResetPackageState();

}  // namespace velmora
