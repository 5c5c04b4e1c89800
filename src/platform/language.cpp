#include "platform/language.h"

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/utf8_path.h"
#include "platform/work_folder.h"

#if __has_include(<libintl.h>)
#include <libintl.h>
#define VELMORA_HAVE_GETTEXT 1
#endif

namespace velmora {
namespace {

// Set at start-up, read by every thread afterwards.
std::atomic<Language>& Current() {
  static std::atomic<Language> language{Language::kRussian};
  return language;
}

std::string& FoundFolder() {
  static std::string folder;
  return folder;
}

// "en" alone, or followed by a territory, codeset or modifier.
bool NamesLanguage(std::string_view locale, std::string_view code) {
  if (locale.substr(0, code.size()) != code) return false;
  if (locale.size() == code.size()) return true;
  const char next = locale[code.size()];
  return next == '_' || next == '.' || next == '@' || next == '-';
}

bool HasCatalogue(const std::string& folder) {
  std::error_code ec;
  const auto file =
      Utf8Path(folder) / "en" / "LC_MESSAGES" / (std::string(kTextDomain) + ".mo");
  return !folder.empty() && std::filesystem::is_regular_file(file, ec);
}

// Where an installed or freshly built program keeps its catalogue.
[[maybe_unused]] std::string FindCatalogue(const std::string& asked) {
  if (!asked.empty()) return HasCatalogue(asked) ? asked : std::string();
  std::vector<std::string> candidates = {ExecutableFolder() + "../share/locale"};
#ifdef VELMORA_LOCALEDIR
  candidates.push_back(VELMORA_LOCALEDIR);
#endif
#ifdef VELMORA_BUILD_LOCALEDIR
  candidates.push_back(VELMORA_BUILD_LOCALEDIR);
#endif
  for (const std::string& folder : candidates) {
    if (HasCatalogue(folder)) return folder;
  }
  return {};
}

#ifdef VELMORA_HAVE_GETTEXT
// gettext reads the messages locale, and ignores LANGUAGE and every
// catalogue while that locale is "C". C.UTF-8 exists on every glibc system,
// even where no locale has been generated, and gettext treats it as a real
// locale; LANGUAGE then names the catalogue. Only LC_MESSAGES changes, so
// numbers and the character classes the programs print stay as they were.
bool SelectEnglishCatalogue(const std::string& folder) {
  if (!std::setlocale(LC_MESSAGES, "C.UTF-8") && !std::setlocale(LC_MESSAGES, "C.utf8")) {
    return false;
  }
  ::setenv("LANGUAGE", "en", 1);
  if (!::bindtextdomain(kTextDomain, folder.c_str())) return false;
  ::bind_textdomain_codeset(kTextDomain, "UTF-8");
  return true;
}
#endif

}  // namespace

std::optional<Language> LanguageFromName(std::string_view name) {
  if (name == "ru") return Language::kRussian;
  if (name == "en") return Language::kEnglish;
  return std::nullopt;
}

std::optional<Language> LanguageOfLocale(std::string_view locale) {
  if (NamesLanguage(locale, "en")) return Language::kEnglish;
  if (NamesLanguage(locale, "ru")) return Language::kRussian;
  return std::nullopt;
}

Language LanguageFromLocale(const std::function<const char*(const char*)>& getenv) {
  if (const char* list = getenv("LANGUAGE")) {
    std::string_view rest = list;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      if (const auto language = LanguageOfLocale(rest.substr(0, colon))) return *language;
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(name);
    if (value && *value) return LanguageOfLocale(value).value_or(Language::kRussian);
  }
  return Language::kRussian;
}

Result<std::optional<Language>> FindLanguageOption(int argc, const char* const* argv) {
  std::optional<Language> chosen;
  constexpr std::string_view kOption = "--lang";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    std::string_view value;
    if (arg == kOption) {
      if (i + 1 >= argc) return Fail("--lang needs a value: ru or en");
      value = argv[++i];
    } else if (arg.substr(0, kOption.size() + 1) == "--lang=") {
      value = arg.substr(kOption.size() + 1);
    } else {
      continue;
    }
    const auto language = LanguageFromName(value);
    if (!language) {
      return Fail("--lang: unknown language \"" + std::string(value) + "\" (ru or en)");
    }
    chosen = language;
  }
  return chosen;
}

bool UseLanguage(Language language, const std::string& catalogue_folder) {
  if (language == Language::kRussian) {
    Current() = Language::kRussian;
    return true;
  }
#ifdef VELMORA_HAVE_GETTEXT
  const std::string folder = FindCatalogue(catalogue_folder);
  if (folder.empty() || !SelectEnglishCatalogue(folder)) {
    Current() = Language::kRussian;
    return false;
  }
  FoundFolder() = folder;
  Current() = Language::kEnglish;
  return true;
#else
  Current() = Language::kRussian;
  return false;
#endif
}

Language CurrentLanguage() { return Current(); }

std::string CatalogueFolder() { return FoundFolder(); }

std::string_view Tr(std::string_view russian) {
#ifdef VELMORA_HAVE_GETTEXT
  if (Current() == Language::kRussian || russian.empty()) return russian;
  const std::string key(russian);
  const char* found = ::dgettext(kTextDomain, key.c_str());
  // Without a translation gettext hands back the key it was given.
  if (found == key.c_str()) return russian;
  return found;
#else
  return russian;
#endif
}

}  // namespace velmora
