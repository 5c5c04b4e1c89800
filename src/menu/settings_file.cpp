#include "menu/settings_file.h"

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "platform/new_file.h"
#include "platform/simple_ini.h"
#include "platform/utf8_path.h"

namespace velmora {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Replaces the file by writing a sibling and renaming it over, so that a full
// disk or a crash leaves the old file whole rather than a truncated one.
bool ReplaceFile(const std::string& path, const std::string& content) {
  // A file the user has made read-only stays as it is: renaming over it would
  // succeed in a writable folder and defeat the protection.
  if (std::filesystem::exists(Utf8Path(path))) {
    std::FILE* probe = std::fopen(path.c_str(), "r+b");
    if (!probe) return false;
    std::fclose(probe);
  }
  NewFile out(path);
  return out.Write(content.data(), content.size()) && out.Commit();
}

// Every section, key and value, for comparing two readings.
std::map<std::string, std::map<std::string, std::string>> Entries(const CSimpleIniA& ini) {
  std::map<std::string, std::map<std::string, std::string>> entries;
  CSimpleIniA::TNamesDepend sections;
  ini.GetAllSections(sections);
  for (const auto& section : sections) {
    auto& keys = entries[section.pItem];
    if (const auto* values = ini.GetSection(section.pItem)) {
      for (const auto& [key, value] : *values) keys[key.pItem] = value;
    }
  }
  return entries;
}

// The library writes some damaged files back as something else: a "[" without
// its "]" takes the lines after it into the section's name, and the name
// grows with every writing. Such a file is not replaced (its keys would
// change behind the user's back); the writer reports failure instead.
bool ReadsBackAs(const CSimpleIniA& ini, const std::string& content) {
  CSimpleIniA reread;
  if (reread.LoadData(content.data(), content.size()) < 0) return false;
  return Entries(reread) == Entries(ini);
}

enum class LoadResult { kNoFile, kLoaded, kUnreadable };

LoadResult LoadSettings(CSimpleIniA& ini, const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(Utf8Path(path), error);
  if (status.type() == std::filesystem::file_type::not_found) return LoadResult::kNoFile;
  // Anything but a regular file (a folder in its place, say) is not read at all.
  if (error || status.type() != std::filesystem::file_type::regular) return LoadResult::kUnreadable;
  return ini.LoadFile(path.c_str()) < 0 ? LoadResult::kUnreadable : LoadResult::kLoaded;
}

}  // namespace

std::string SettingsFilePath(const std::string& folder) { return folder + kSettingsFileName; }

struct SettingsFileSnapshot::Parsed {
  CSimpleIniA ini;
};

SettingsFileSnapshot SettingsFileSnapshot::Load(const std::string& folder) {
  SettingsFileSnapshot snapshot;
  auto parsed = std::make_shared<Parsed>();
  switch (LoadSettings(parsed->ini, SettingsFilePath(folder))) {
    case LoadResult::kNoFile:
      snapshot.state_ = SettingsFileState::kMissing;
      break;
    case LoadResult::kUnreadable:
      snapshot.state_ = SettingsFileState::kUnreadable;
      break;
    case LoadResult::kLoaded:
      snapshot.state_ = SettingsFileState::kLoaded;
      snapshot.parsed_ = std::move(parsed);
      break;
  }
  return snapshot;
}

bool SettingsFileSnapshot::HasSection(const char* section) const {
  return parsed_ && parsed_->ini.GetSection(section) != nullptr;
}

int SettingsFileSnapshot::ReadInt(const char* section, const char* key,
                                  const char* default_text) const {
  if (!parsed_) return ParseProfileInt(default_text);
  return ParseProfileInt(parsed_->ini.GetValue(section, key, default_text));
}

int ParseProfileInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

int ReadProfileInt(const std::string& folder, const char* section, const char* key,
                   const char* default_text) {
  CSimpleIniA ini;
  const std::string path = SettingsFilePath(folder);
  if (LoadSettings(ini, path) != LoadResult::kLoaded) return ParseProfileInt(default_text);
  return ParseProfileInt(ini.GetValue(section, key, default_text));
}

bool WriteProfileInt(const std::string& folder, const char* section, const char* key, int value) {
  return WriteProfileInts(folder, section, {{key, value}});
}

// Every write replaces the file whole (a new file renamed over it), so a
// reader in between sees the old file or the new one, never half of one.
bool WriteProfileInts(const std::string& folder, const char* section,
                      const std::vector<std::pair<const char*, int>>& values) {
  CSimpleIniA ini;
  // "key=value" without blanks around '=', as the Windows profile functions write it.
  ini.SetSpaces(false);
  const std::string path = SettingsFilePath(folder);
  if (LoadSettings(ini, path) == LoadResult::kUnreadable) return false;
  for (const auto& [key, value] : values) {
    char text[32];
    std::snprintf(text, sizeof text, "%d", value);
    if (ini.SetValue(section, key, text) < 0) return false;
  }
  std::string content;
  if (ini.Save(content) < 0 || !ReadsBackAs(ini, content)) return false;
  return ReplaceFile(path, content);
}

}  // namespace velmora
