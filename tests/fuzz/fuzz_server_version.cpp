// The server's version text (any bytes "version.txt" may bring), and what it
// becomes: the archive URL and the local archive name, for any model the
// server serves, any voice item and any host --server-host lets through. A
// text that is accepted gives a URL of plain characters only (nothing to
// escape, no query, no fragment, no user part, no dot segment) under the
// server's folder, and a local name that is one file name in the work folder.
#include <limits.h>
#ifndef NAME_MAX
#define NAME_MAX 255  // a name on Windows is as long at most
#endif

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "device/model_catalogue.h"
#include "packages/server_download.h"
#include "packages/server_version.h"
#include "packages/staging_folder.h"
#include "platform/host_name.h"
#include "platform/program_settings.h"
#include "support/fuzz_support.h"
#include "support/input_formats.h"

namespace velmora::fuzz {
namespace {

// ---- Calls into the core (the only lines to change when its interfaces move).

// The work folder as the programs hand it on: ending in a separator.
const std::string& WorkFolder() {
  static const TempFolder work;
  static const std::string folder = work.str() + "/";
  return folder;
}

// The server address this run uses: the settings' host (the defaults), or
// the one --server-host gives; empty when that is refused.
std::string Base(const ServerVersionInput& input) {
  static const ProgramSettings settings;
  return ServerBase(settings, input.has_host ? std::string_view(input.host) : std::string_view());
}

struct Formed {
  std::string text;  // empty: refused
  std::string url;
  std::string local;
};

// What the download makes of the text: the archive's URL and local name.
Formed Form(const ServerVersionInput& input, const std::string& base) {
  Formed formed;
  formed.text = CleanVersionText(input.raw);
  if (formed.text.empty()) return formed;
  const std::string_view prefix = GetModelFilePrefix(input.model);
  formed.url = ArchiveUrl(base, formed.text, prefix, GetVoiceSuffix(input.voice));
  formed.local = LocalArchivePath(WorkFolder(), prefix, VersionDigits(formed.text));
  return formed;
}

// ---- The checks.

bool IsUrlChar(char c) {
  // Unreserved characters, the separators of scheme, host and path, and the
  // brackets of an IPv6 host.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
         c == '~' || c == ':' || c == '/' || c == '[' || c == ']';
}

void ExpectText(std::string_view raw, const std::string& text) {
  FUZZ_CHECK(text.size() >= kMinVersionLength && text.size() <= kMaxVersionLength,
             "a version text of " + std::to_string(text.size()) + " characters");
  for (char c : text) {
    FUZZ_CHECK(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-',
               "a version text with \"" + Printable(std::string(1, c)) + "\"");
  }
  FUZZ_CHECK(raw.substr(0, text.size()) == text, "the version text is not the start of the file");
}

void ExpectUrl(const std::string& url, const std::string& base) {
  for (char c : url) {
    FUZZ_CHECK(IsUrlChar(c),
               "the URL carries \"" + Printable(std::string(1, c)) + "\": " + Printable(url));
  }
  FUZZ_CHECK(url.rfind(base, 0) == 0, "the URL leaves the server's folder: " + Printable(url));
  const std::string path = url.substr(base.size());
  std::string_view rest(path);
  int parts = 0;
  for (;; ++parts) {
    const std::size_t end = rest.find('/');
    const std::string_view part = rest.substr(0, end);
    FUZZ_CHECK(!part.empty() && part != "." && part != "..",
               "a dot or empty segment in the URL: " + Printable(url));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  FUZZ_CHECK(parts == 1, "the archive is not one folder below the server's: " + Printable(url));
  FUZZ_CHECK(path.size() > 4 && path.compare(path.size() - 4, 4, ".zip") == 0,
             "the URL names no ZIP archive: " + Printable(url));
}

void ExpectLocalName(const std::string& local) {
  const std::string& work = WorkFolder();
  FUZZ_CHECK(local.rfind(work, 0) == 0,
             "the archive is not in the work folder: " + Printable(local));
  const std::string name = local.substr(work.size());
  FUZZ_CHECK(!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos,
             "the archive's name is no plain file name: " + Printable(name));
  FUZZ_CHECK(name.size() <= NAME_MAX, "the archive's name is longer than a file name may be (" +
                                          std::to_string(name.size()) + " bytes)");
}

}  // namespace
}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  using namespace velmora::fuzz;
  FuzzInput in(data, size);
  const ServerVersionInput input = ServerVersionInput::Decode(in);
  const std::string base = Base(input);
  if (base.empty()) {
    // Only a host that is no host name turns the download off.
    FUZZ_CHECK(input.has_host && !input.host.empty() && !IsValidServerHost(input.host),
               "no server address for host \"" + Printable(input.host) + "\"");
    return 0;
  }
  if (input.has_host && !input.host.empty()) {
    FUZZ_CHECK(IsValidServerHost(input.host), "a wrong host was taken: " + Printable(input.host));
  }
  FUZZ_CHECK(base.rfind("http://", 0) == 0 && base.size() > 22 &&
                 base.compare(base.size() - 15, 15, "/wp-content/db/") == 0,
             "a server address of another shape: " + Printable(base));
  const Formed formed = Form(input, base);
  if (formed.text.empty()) return 0;
  ExpectText(input.raw, formed.text);
  ExpectUrl(formed.url, base);
  ExpectLocalName(formed.local);
  return 0;
}
