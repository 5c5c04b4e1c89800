// The program's own settings: the vendor server and the product pages the
// logo opens. They live in "velmora-updater.ini" in the work folder (not in
// "Parameters.ini", which belongs to the device's menu); a missing file or
// key means the built-in default.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

inline constexpr const char* kProgramSettingsName = "velmora-updater.ini";

struct ProgramSettings {
  std::string server_scheme = "http";          // [server] scheme: http or https
  std::string server_host = "www.velmora.ru";  // [server] host, may carry ":port"
  std::string page_start = "http://www.velmora.ru/";
  std::string page_model[7];  // [pages] model1..model6 (index 0 unused)
  std::string page_brisal_s;  // [pages] brisal_s: codes 8, 9, 18, 20
  std::string page_ruvel_z;   // [pages] ruvel_z: codes 16, 19, 21
  std::string page_model17;   // [pages] model17

  // What is wrong with the [server] settings of the file; empty when they can
  // be used. Wrong settings turn the server download off rather than send it
  // somewhere the user did not mean. --server-host replaces a wrong host.
  std::string scheme_problem;
  std::string host_problem;
  // The file is there but cannot be read as settings (unreadable, not a
  // regular file, UTF-16 instead of UTF-8): its values are not known, so
  // the server download is off as for a wrong host.
  std::string file_problem;
  // [backup] keep: backups of each model kept in the work folder; 0 makes
  // none. A value that is not a number from 0 to 10000 (an empty one too)
  // keeps the default and says so in backup_problem.
  int backup_keep = 20;
  std::string backup_problem;

  std::string ServerProblem() const {
    if (!file_problem.empty()) return file_problem;
    return !scheme_problem.empty() ? scheme_problem : host_problem;
  }

  ProgramSettings();
  // "scheme://host/wp-content/db/"; empty while ServerProblem() says something.
  std::string ServerBase() const;
};

// Reads the file of the work folder (defaults for whatever is missing). A
// value may be followed by a comment ("host = x ; the test server"). The
// programs load it once at start-up and only read it afterwards.
ProgramSettings LoadProgramSettings(const std::string& work_folder);
ProgramSettings ParseProgramSettings(std::string_view text);

}  // namespace velmora
