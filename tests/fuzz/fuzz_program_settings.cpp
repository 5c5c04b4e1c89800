// "velmora-updater.ini" as a user may have edited it: any text. Parsing is
// lenient (a wrong value keeps the default or turns the download off, never
// stops the program), and every value that comes out is in its range:
// - the scheme is http or https;
// - the server address is formed from a valid host, or there is none and a
//   problem says why;
// - every page is one line, without blanks around it and without a comment;
// - reading the file from the work folder gives what parsing the text gives,
//   except for a file that is no UTF-8 text (a NUL byte: UTF-16, say), which
//   is refused as a whole and leaves the server download off.
#include <cctype>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "app/logo_link.h"
#include "device/model_catalogue.h"
#include "platform/host_name.h"
#include "platform/program_settings.h"
#include "support/fuzz_support.h"

namespace velmora::fuzz {
namespace {

// ---- Calls into the core (the only lines to change when its interfaces move).

const TempFolder& WorkFolder() {
  static const TempFolder work;
  return work;
}

ProgramSettings Parse(std::string_view text) { return ParseProgramSettings(text); }

ProgramSettings Load(std::string_view text) {
  std::ofstream(WorkFolder().path() / kProgramSettingsName, std::ios::binary | std::ios::trunc)
      << text;
  return LoadProgramSettings(WorkFolder().str() + "/");
}

// ---- The checks.

void ExpectPage(const std::string& page, const char* key) {
  const std::string shown = std::string(key) + " = \"" + Printable(page) + "\"";
  FUZZ_CHECK(!page.empty(), "an empty page: " + shown);
  FUZZ_CHECK(page.find_first_of("\r\n") == std::string::npos, "a page of several lines: " + shown);
  for (char blank : {' ', '\t'}) {
    FUZZ_CHECK(page.front() != blank && page.back() != blank, "blanks around a page: " + shown);
  }
  for (std::size_t i = 1; i < page.size(); ++i) {
    const bool comment =
        (page[i] == ';' || page[i] == '#') && (page[i - 1] == ' ' || page[i - 1] == '\t');
    FUZZ_CHECK(!comment, "a comment kept in a page: " + shown);
  }
}

void ExpectInRange(const ProgramSettings& s) {
  FUZZ_CHECK(s.server_scheme == "http" || s.server_scheme == "https",
             "scheme \"" + Printable(s.server_scheme) + "\"");
  const std::string base = s.ServerBase();
  if (s.ServerProblem().empty()) {
    FUZZ_CHECK(IsValidServerHost(s.server_host),
               "host \"" + Printable(s.server_host) + "\" taken without a problem");
    FUZZ_CHECK(base == s.server_scheme + "://" + s.server_host + "/wp-content/db/",
               "server address \"" + Printable(base) + "\"");
    for (char c : s.server_host) {
      FUZZ_CHECK(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
                     c == '[' || c == ']',
                 "host \"" + Printable(s.server_host) + "\" goes into URLs");
    }
  } else {
    FUZZ_CHECK(base.empty(),
               "a server address in spite of \"" + Printable(s.ServerProblem()) + "\"");
  }
  if (!s.scheme_problem.empty())
    FUZZ_CHECK(s.server_scheme == "http", "the default scheme changed");
  ExpectPage(s.page_start, "start");
  for (int i = 1; i <= 6; ++i) ExpectPage(s.page_model[i], "model");
  ExpectPage(s.page_brisal_s, "brisal_s");
  ExpectPage(s.page_ruvel_z, "ruvel_z");
  ExpectPage(s.page_model17, "model17");
  for (int model = kMinModelCode - 1; model <= kMaxModelCode + 1; ++model) {
    ExpectPage(ProductPageUrl(s, model), "the logo's page");
  }
}

bool SameValues(const ProgramSettings& a, const ProgramSettings& b) {
  for (int i = 1; i <= 6; ++i) {
    if (a.page_model[i] != b.page_model[i]) return false;
  }
  return a.server_scheme == b.server_scheme && a.server_host == b.server_host &&
         a.page_start == b.page_start && a.page_brisal_s == b.page_brisal_s &&
         a.page_ruvel_z == b.page_ruvel_z && a.page_model17 == b.page_model17 &&
         a.scheme_problem.empty() == b.scheme_problem.empty() &&
         a.host_problem.empty() == b.host_problem.empty();
}

}  // namespace
}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  using namespace velmora::fuzz;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ProgramSettings parsed = Parse(text);
  ExpectInRange(parsed);
  const ProgramSettings loaded = Load(text);
  ExpectInRange(loaded);
  if (text.find('\0') != std::string_view::npos) {
    FUZZ_CHECK(!loaded.file_problem.empty(), "a file with a NUL byte taken for settings");
    FUZZ_CHECK(loaded.ServerBase().empty(), "a server address from a file that is no text");
    return 0;
  }
  FUZZ_CHECK(SameValues(parsed, loaded), "the file and its text give different settings");
  return 0;
}
