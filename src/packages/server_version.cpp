#include "packages/server_version.h"

#include <cctype>
#include <cstdio>
#include <fstream>

#include "platform/program_settings.h"

namespace velmora {
namespace {

// A version file is a few dozen bytes; a longer answer is no version file.
constexpr std::uint64_t kVersionFileMaxBytes = 4096;

bool IsVersionChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

}  // namespace

std::string ServerBase(const ProgramSettings& settings, std::string_view host_override) {
  if (host_override.empty()) return settings.ServerBase();
  if (!IsValidServerHost(host_override) || !settings.scheme_problem.empty()) return {};
  return settings.server_scheme + "://" + std::string(host_override) + "/wp-content/db/";
}

HttpOptions ServerHttpOptions() {
  HttpOptions options;
  options.connect_timeout_ms = 15000;
  options.stall_timeout_ms = 30000;
  return options;
}

std::string CleanVersionText(std::string_view raw) {
  // The text ends at the first zero byte.
  raw = raw.substr(0, raw.find('\0'));
  while (!raw.empty() &&
         (raw.back() == '\n' || raw.back() == '\r' || raw.back() == ' ' || raw.back() == '\t')) {
    raw.remove_suffix(1);
  }
  if (raw.size() < kMinVersionLength || raw.size() > kMaxVersionLength) return {};
  for (char c : raw) {
    if (!IsVersionChar(c)) return {};
  }
  return std::string(raw);
}

std::string VersionDigits(std::string_view version) {
  std::string digits;
  for (char c : version) {
    if (c != '-') digits += c;
  }
  return digits;
}

std::string ArchiveUrl(std::string_view base, std::string_view version, std::string_view prefix,
                       std::string_view voice_suffix) {
  std::string url(base);
  url.append(version).append("/").append(prefix).append(VersionDigits(version));
  return url.append(voice_suffix).append(".zip");
}

std::string FetchVersionText(const std::string& url, const std::string& work_folder,
                             const HttpOptions& base_options) {
  const std::string local = work_folder + "version.txt";
  HttpOptions options = base_options;
  options.max_bytes = kVersionFileMaxBytes;
  if (!DownloadUrlToFile(url, local, options).ok()) return {};
  std::string raw;
  {
    std::ifstream in(local, std::ios::binary);
    raw.resize(kVersionFileMaxBytes);
    in.read(raw.data(), static_cast<std::streamsize>(raw.size()));
    raw.resize(static_cast<std::size_t>(in.gcount()));
  }
  std::remove(local.c_str());
  return CleanVersionText(raw);
}

std::optional<ServerVersion> FetchServerVersion(const std::string& base,
                                                const std::string& work_folder,
                                                const HttpOptions& options) {
  // No usable server settings, no address: nothing is ever asked of a guess.
  if (base.empty()) return std::nullopt;
  ServerVersion version;
  version.text = FetchVersionText(base + "version.txt", work_folder, options);
  if (version.text.empty()) return std::nullopt;
  version.digits = VersionDigits(version.text);
  return version;
}

}  // namespace velmora
