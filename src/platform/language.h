// The language the programs speak. Russian is the product's own language and
// the source of every text: a text id is the Russian text itself. English
// comes from the gettext catalogue "velmora-updater" (po/en.po), looked up
// with the C library's gettext.
//
// A program chooses once at start-up, before it starts any thread:
//
//   const auto asked = FindLanguageOption(argc, argv);
//   if (!asked) { print asked.error(); exit 64; }
//   if (!UseLanguage(asked->value_or(LanguageFromLocale()))) { say it stays Russian; }
//
// and then shows every text through Tr(). JSON keys and exit codes never go
// through Tr(); display texts inside JSON values do.
#pragma once

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora {

enum class Language { kRussian, kEnglish };

// The gettext domain: the catalogue is <folder>/en/LC_MESSAGES/velmora-updater.mo.
inline constexpr const char* kTextDomain = "velmora-updater";

// "ru" or "en", as --lang takes them; nothing for any other name.
std::optional<Language> LanguageFromName(std::string_view name);

// The language a locale name asks for: "en", "en_GB.UTF-8", "en@x" give
// English, "ru..." Russian, anything else (C, POSIX, de_DE...) nothing.
std::optional<Language> LanguageOfLocale(std::string_view locale);

// The language of the environment: the first entry of LANGUAGE (a colon
// separated list) that names English or Russian, else the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty; a locale that names neither
// language, C and POSIX included, gives Russian. `getenv` is for tests.
Language LanguageFromLocale(const std::function<const char*(const char*)>& getenv =
                                [](const char* name) {
                                  return static_cast<const char*>(std::getenv(name));
                                });

// Looks for "--lang ru|en" or "--lang=ru|en" among the arguments, up to a
// lone "--"; the last one counts. The language chosen, or nothing when the
// option is absent; the reason when a value is missing or is neither "ru"
// nor "en".
[[nodiscard]] Result<std::optional<Language>> FindLanguageOption(int argc, const char* const* argv);

// Makes `language` the one Tr() answers in, for the whole process. English
// needs the catalogue: it is looked for in `catalogue_folder` when given,
// else beside the program (../share/locale), in the install prefix and in
// the build tree. False when English was asked for and no catalogue was
// found: Tr() then keeps answering in Russian.
//
// It works where the system has generated no locale at all (only C,
// C.UTF-8 and POSIX): the C library's gettext ignores catalogues while the
// messages locale is plain "C", so English sets LC_MESSAGES to C.UTF-8 and
// LANGUAGE to "en". Call it before any thread starts; in a Qt program after
// the QApplication is made (which sets the locale from the environment).
[[nodiscard]] bool UseLanguage(Language language, const std::string& catalogue_folder = {});

// The language UseLanguage() last set; Russian before it is called.
Language CurrentLanguage();

// The folder UseLanguage() found the catalogue in, or empty.
std::string CatalogueFolder();

// `russian` in the current language: itself in Russian, and in English its
// translation, or itself when the catalogue has none. The view stays valid
// for the life of the process.
std::string_view Tr(std::string_view russian);

// Tr() into a string, for composing.
inline std::string TrString(std::string_view russian) { return std::string(Tr(russian)); }

}  // namespace velmora
