#include "packages/server_version.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <fstream>

#include "packages/package_state.h"
#include "platform/program_settings.h"
#include "platform/work_folder.h"

namespace velmora {
namespace {

// A version file is a few dozen bytes; a longer answer is no version file.
constexpr std::uint64_t kVersionFileMaxBytes = 4096;

std::atomic<long> g_connect_timeout_ms{15000};
std::atomic<long> g_stall_timeout_ms{30000};

void FormServerAddress() {
  const std::string base = CurrentProgramSettings().ServerBase();
  g_strServerBase = base;
  // No usable server settings, no address: nothing is ever asked of a guess.
  g_strVersionUrl = base.empty() ? std::string() : base + "version.txt";
}

bool IsVersionChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

}  // namespace

void EnsureServerAddress() {
  if (g_strServerBase.Get().empty()) FormServerAddress();
}

bool SetServerHost(std::string_view host) {
  if (!IsValidServerHost(host)) return false;
  CurrentProgramSettings().server_host = std::string(host);
  CurrentProgramSettings().host_problem.clear();
  FormServerAddress();
  return true;
}

void SetServerTimeouts(long connect_timeout_ms, long stall_timeout_ms) {
  g_connect_timeout_ms = connect_timeout_ms;
  g_stall_timeout_ms = stall_timeout_ms;
}

HttpOptions ServerHttpOptions() {
  HttpOptions options;
  options.connect_timeout_ms = g_connect_timeout_ms;
  options.stall_timeout_ms = g_stall_timeout_ms;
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

std::string FetchVersionText(const std::string& url) {
  const std::string local = GetModuleFolder() + "version.txt";
  HttpOptions options = ServerHttpOptions();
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

bool FetchServerVersion() {
  EnsureServerAddress();
  const std::string url = g_strVersionUrl;
  const std::string text = url.empty() ? std::string() : FetchVersionText(url);
  g_strServerVersion = text;
  if (text.empty()) return false;
  g_strServerVersionDigits = VersionDigits(text);
  return true;
}

}  // namespace velmora
