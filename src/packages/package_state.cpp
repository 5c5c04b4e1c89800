/*
 * Holds the definitions of the shared package values and the one routine that returns them to
 * their start values.
 */
#include "packages/package_state.h"

namespace velmora {

Guarded<std::string> g_strPackagePath;
Guarded<std::string> g_strPackageStagingFolder;
Guarded<std::array<char, 4>> acPackageFwVersion;
Guarded<std::string> g_strStagingFolder;
Guarded<std::string> g_strStagedPackageName;
Guarded<std::string> g_strServerBase;
Guarded<std::string> g_strVersionUrl;
// Start text with the shape of a real version: ten characters, the shortest length
// CleanVersionText accepts.
Guarded<std::string> g_strServerVersion{std::string("00-00-0000")};
Guarded<std::string> g_strServerVersionDigits{std::string("000000")};
Guarded<std::string> g_strArchiveUrl;

// The values assigned here must stay equal to the initialisers above, or a reset would differ from
// a fresh start.
void ResetPackageState() {
  g_strPackagePath = std::string();
  g_strPackageStagingFolder = std::string();
  acPackageFwVersion = std::array<char, 4>{};
  g_strStagingFolder = std::string();
  g_strStagedPackageName = std::string();
  g_strServerBase = std::string();
  g_strVersionUrl = std::string();
  g_strServerVersion = std::string("00-00-0000");
  g_strServerVersionDigits = std::string("000000");
  g_strArchiveUrl = std::string();
}

}  // namespace velmora
