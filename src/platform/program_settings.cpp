/*
 * Turns the INI file of the work folder into a ProgramSettings, starting from the built-in
 * defaults and overwriting only what the file gives. LoadProgramSettings checks and reads the
 * file, ParseProgramSettings parses the text and FromIni takes over the values. Trouble is never
 * thrown or returned: it is recorded as text in the problem fields, and ServerBase answers nothing
 * while one about the file, scheme or host is set.
 */
#include "platform/program_settings.h"

#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/file_search.h"
#include "platform/host_name.h"
#include "platform/simple_ini.h"
#include "platform/utf8_path.h"

namespace velmora {

ProgramSettings::ProgramSettings() {
  // The empty first name keeps the index equal to the model number, so names[1] fills
  // page_model[1].
  const char* names[7] = {"", "orla", "tevik", "dravo", "brisal", "brisal-gs", "tevik-gs"};
  for (int i = 1; i <= 6; ++i)
    page_model[i] = "http://www.velmora.ru/product/" + std::string(names[i]) + "/";
  page_brisal_s = "http://www.velmora.ru/product/brisal-s/";
  page_ruvel_z = "http://www.velmora.ru/product/ruvel-z/";
  page_model17 = "http://www.velmora.ru/product/ruvel-pro/";
}

std::string ProgramSettings::ServerBase() const {
  if (!ServerProblem().empty()) return {};
  return server_scheme + "://" + server_host + "/wp-content/db/";
}

namespace {

// Far beyond any settings file a person writes.
constexpr std::uintmax_t kMaxSettingsSize = 1 << 20;

// "value ; comment" or "value # comment": a comment starts at a ';' or '#'
// that follows a blank, as people write them after INI values.
std::string WithoutComment(std::string_view value) {
  // Starts at 1 because a sign needs a blank before it: "a;b" stays whole, while "x ; test" is cut
  // to "x " and then trimmed to "x".
  for (std::size_t i = 1; i < value.size(); ++i) {
    if ((value[i] == ';' || value[i] == '#') && (value[i - 1] == ' ' || value[i - 1] == '\t')) {
      value = value.substr(0, i);
      break;
    }
  }
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return std::string(value);
}

ProgramSettings FromIni(const CSimpleIniA& ini) {
  ProgramSettings settings;
  // Leaves value untouched and answers false when the key is missing or holds nothing but blanks,
  // so the default already in it survives.
  auto get = [&ini](const char* section, const char* key, std::string& value) {
    const char* text = ini.GetValue(section, key, nullptr);
    if (!text) return false;
    const std::string clean = WithoutComment(text);
    if (clean.empty()) return false;
    value = clean;
    return true;
  };
  std::string scheme;
  if (get("server", "scheme", scheme)) {
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "http" || scheme == "https") {
      settings.server_scheme = scheme;
    } else {
      settings.scheme_problem = "[server] scheme \"" + scheme + "\" is neither http nor https";
    }
  }
  std::string host;
  if (get("server", "host", host)) {
    // A wrong host is stored all the same; host_problem is what keeps ServerBase from using it.
    settings.server_host = host;
    if (!IsValidServerHost(host)) {
      settings.host_problem =
          "[server] host \"" + host + "\" is not a host name with an optional :port";
    }
  }
  std::string keep;
  // Asked for directly because get answers false both for a missing key, which is fine, and for an
  // empty one, which is to be reported.
  const char* raw_keep = ini.GetValue("backup", "keep", nullptr);
  if (raw_keep && WithoutComment(raw_keep).empty()) {
    settings.backup_problem = "[backup] keep is empty; keeping " +
                              std::to_string(settings.backup_keep) + " backups per model";
  } else if (get("backup", "keep", keep)) {
    int value = -1;
    const auto r = std::from_chars(keep.data(), keep.data() + keep.size(), value);
    // The end pointer must reach the end of the text: "20x" parses as 20 but stops at the x, so it
    // is refused and the default stays.
    if (r.ec == std::errc() && r.ptr == keep.data() + keep.size() && value >= 0 &&
        value <= 10000) {
      settings.backup_keep = value;
    } else {
      settings.backup_problem = "[backup] keep \"" + keep +
                                "\" is not a number from 0 to 10000; keeping " +
                                std::to_string(settings.backup_keep) + " backups per model";
    }
  }
  get("pages", "start", settings.page_start);
  for (int i = 1; i <= 6; ++i)
    get("pages", ("model" + std::to_string(i)).c_str(), settings.page_model[i]);
  get("pages", "brisal_s", settings.page_brisal_s);
  get("pages", "ruvel_z", settings.page_ruvel_z);
  get("pages", "model17", settings.page_model17);
  return settings;
}

}  // namespace

ProgramSettings ParseProgramSettings(std::string_view text) {
  CSimpleIniA ini;
  // Text the parser refuses gives plain defaults, with no problem recorded.
  if (ini.LoadData(text.data(), text.size()) < 0) return ProgramSettings();
  return FromIni(ini);
}

ProgramSettings LoadProgramSettings(const std::string& work_folder) {
  // The name is appended as it is, so work_folder must end in a separator.
  const std::string path = work_folder + kProgramSettingsName;
  ProgramSettings settings;
  const auto kind = EntryAt(path);
  if (!kind) return settings;  // no file: every default
  std::string text;
  std::error_code ec;
  // The size is asked only of a regular file; other kinds get 0 and are turned away below by their
  // kind.
  const auto size = *kind == EntryKind::kFile ? std::filesystem::file_size(Utf8Path(path), ec) : 0;
  std::ifstream in(Utf8Path(path), std::ios::binary);
  if (*kind != EntryKind::kFile || ec || size > kMaxSettingsSize || !in) {
    settings.file_problem = path + ": cannot be read as a settings file; the built-in settings "
                                   "are used and the server download is off";
    return settings;
  }
  text.resize(static_cast<std::size_t>(size));
  in.read(text.data(), static_cast<std::streamsize>(size));
  // Cut to what was really read: if the file shrank after its size was taken, the leftover zero
  // bytes would pass for UTF-16 in the next check.
  text.resize(static_cast<std::size_t>(in.gcount()));
  // A settings file saved as UTF-16 (Windows' Notepad offers it) reads as
  // nothing at all to an INI parser: say so instead of falling back silently.
  if (text.find('\0') != std::string::npos) {
    settings.file_problem = path + ": is not UTF-8 text (UTF-16?); save it as UTF-8. The "
                                   "built-in settings are used and the server download is off";
    return settings;
  }
  settings = ParseProgramSettings(text);
  // The parser knows no file name, so the path is put in front here.
  for (std::string* problem : {&settings.scheme_problem, &settings.host_problem}) {
    if (!problem->empty()) *problem = path + ": " + *problem;
  }
  return settings;
}

}  // namespace velmora
