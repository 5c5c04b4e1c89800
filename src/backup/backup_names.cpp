/*
 * Turns the moment of a backup into the text its folder name and manifest carry, and takes such a
 * folder name apart again. One clock reading gives all three strings, so they agree to the
 * millisecond, and BackupStamp derives further stamps when a name is taken. Parser and BackupStamp
 * both count on the stamp's fixed positions, so a change to its format has to be made in all three
 * functions together.
 */
#include "backup/backup_names.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace velmora {
namespace {

constexpr std::size_t kStampLength = 19;  // YYYYMMDD-HHMMSS-mmm

}  // namespace

std::optional<ParsedBackupName> ParseBackupName(std::string_view name) {
  const auto d = name.rfind("-d");
  // The last "-d" counts, so a model name may contain one itself. The 2 is room for a model of at
  // least one character and the dash after it: a "-d" before index 21 is refused.
  if (d == std::string_view::npos || d < kStampLength + 2) return std::nullopt;
  ParsedBackupName parsed;
  const auto drive = name.substr(d + 2);
  const auto r = std::from_chars(drive.data(), drive.data() + drive.size(), parsed.drive);
  // The number must reach the end of the name: for "-d1x" from_chars stops at the x, and the name
  // is refused.
  if (drive.empty() || r.ptr != drive.data() + drive.size()) return std::nullopt;
  const std::size_t stamp_at = d - kStampLength;
  if (name[stamp_at - 1] != '-') return std::nullopt;
  parsed.stamp = std::string(name.substr(stamp_at, kStampLength));
  for (std::size_t i = 0; i < kStampLength; ++i) {
    const bool dash = i == 8 || i == 15;
    // The cast is needed because isdigit is undefined for a negative char, which a UTF-8 byte can
    // be.
    if (dash ? parsed.stamp[i] != '-' : !std::isdigit(static_cast<unsigned char>(parsed.stamp[i])))
      return std::nullopt;
  }
  parsed.model = std::string(name.substr(0, stamp_at - 1));
  if (parsed.model.empty()) return std::nullopt;
  return parsed;
}

BackupMoment BackupMomentNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  std::tm utc{};
#ifdef _WIN32
  localtime_s(&local, &seconds);  // the C runtime's own, with its arguments the other way round
  gmtime_s(&utc, &seconds);
#else
  localtime_r(&seconds, &local);
  gmtime_r(&seconds, &utc);
#endif
  char stamp[96];
  char created[96];
  char in_utc[96];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d-%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms);
  std::snprintf(created, sizeof created, "%04d-%02d-%02d %02d:%02d:%02d.%03d",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec, ms);
  std::snprintf(in_utc, sizeof in_utc, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, ms);
  return {stamp, created, in_utc};
}

std::string BackupStamp(const BackupMoment& moment, int later) {
  if (later == 0) return moment.stamp;
  // "YYYYMMDD-HHMMSS-mmm": the milliseconds go on past 999 as a fourth digit
  // would not; a taken name is rare enough that the seconds stay as they are.
  const int ms = std::stoi(moment.stamp.substr(16, 3)) + later;
  // From 998 with `later` 3 the sum 1001 is written as 001, so steps 0 to 999 give 1000 different
  // stamps within one second.
  char tail[16];
  std::snprintf(tail, sizeof tail, "%03d", ms % 1000);
  return moment.stamp.substr(0, 16) + tail;
}

}  // namespace velmora
