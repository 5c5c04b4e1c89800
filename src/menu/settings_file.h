// "Parameters.ini": the hand-over point between the menu settings dialog and
// the menu job. One section, "Menu", one key per byte of the settings block,
// each value a signed decimal number. Users may edit the file by hand, so
// reading is lenient (see ParseProfileInt) and every value is range-checked
// only where it meets a list or a byte.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

inline constexpr const char* kSettingsFileName = "Parameters.ini";
inline constexpr const char* kMenuSection = "Menu";

// The folder (ending in a separator) followed by "Parameters.ini".
std::string SettingsFilePath(const std::string& folder);

// Blanks skipped, an optional sign, then decimal digits up to the first other
// character; text without digits gives 0. Numbers beyond int saturate.
int ParseProfileInt(std::string_view text);

// Reads one key of the folder's file and converts it; the default text stands
// in for a missing file, section or key (and for a file that cannot be read).
int ReadProfileInt(const std::string& folder, const char* section, const char* key,
                   const char* default_text);

enum class SettingsFileState {
  kLoaded,
  kMissing,     // there is no file
  kUnreadable,  // something is there that cannot be read as the file (a folder, no rights)
};

// One reading of the file: every key a job needs comes from a single parse,
// however large the file is.
class SettingsFileSnapshot {
 public:
  static SettingsFileSnapshot Load(const std::string& folder);

  SettingsFileState State() const { return state_; }
  bool HasSection(const char* section) const;
  // As ReadProfileInt, from this reading.
  int ReadInt(const char* section, const char* key, const char* default_text) const;

 private:
  struct Parsed;
  SettingsFileState state_ = SettingsFileState::kMissing;
  std::shared_ptr<const Parsed> parsed_;
};

// Writes one key as "%d", creating the file or the section when missing.
// False when the file could not be written; an existing file that cannot be
// read, or whose text would not read back with every other key as it was, is
// never replaced (its other keys would be lost or changed).
[[nodiscard]] bool WriteProfileInt(const std::string& folder, const char* section, const char* key,
                                   int value);
// Several keys with one reading and one writing of the file; all or nothing.
[[nodiscard]] bool WriteProfileInts(const std::string& folder, const char* section,
                                    const std::vector<std::pair<const char*, int>>& values);

}  // namespace velmora
