// Choosing the language (--lang, then the locale's variables) and looking
// texts up in the English catalogue through the C library's gettext, on a
// system that has generated no locale at all.
#include "platform/language.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "res/engine_texts.h"
#include "res/texts.h"
#include "support/test_support.h"

namespace velmora {
namespace {

TEST(LanguageChoice, TheLocaleVariablesDecideInGettextsOrder) {
  using Env = std::map<std::string, std::string>;
  constexpr Language ru = Language::kRussian;
  constexpr Language en = Language::kEnglish;
  struct Case {
    Env env;
    Language expected;
  };
  const Case cases[] = {
      {{}, ru},
      {{{"LANG", "C"}}, ru},
      {{{"LANG", "POSIX"}}, ru},
      {{{"LANG", "C.UTF-8"}}, ru},
      {{{"LANG", "de_DE.UTF-8"}}, ru},
      {{{"LANG", "english"}}, ru},
      {{{"LANG", "ru_RU.UTF-8"}}, ru},
      {{{"LANG", "en"}}, en},
      {{{"LANG", "en_US.UTF-8"}}, en},
      {{{"LANG", "en@quot"}}, en},
      {{{"LANG", "ru_RU.UTF-8"}, {"LC_MESSAGES", "en_GB.UTF-8"}}, en},
      {{{"LC_MESSAGES", "en_GB.UTF-8"}, {"LC_ALL", "ru_RU.UTF-8"}}, ru},
      // LC_ALL set to C is a choice too: the locale's own language.
      {{{"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}}, ru},
      // Set but empty counts as not set.
      {{{"LC_ALL", ""}, {"LANG", "en_US.UTF-8"}}, en},
      {{{"LANGUAGE", "en:ru"}, {"LANG", "ru_RU.UTF-8"}}, en},
      {{{"LANGUAGE", "de:ru:en"}, {"LANG", "en_US.UTF-8"}}, ru},
      {{{"LANGUAGE", "ru"}, {"LC_ALL", "en_US.UTF-8"}}, ru},
      // A list naming neither language leaves the choice to the locale.
      {{{"LANGUAGE", "de:fr"}, {"LANG", "en_US.UTF-8"}}, en},
      {{{"LANGUAGE", ""}, {"LANG", "en_US.UTF-8"}}, en},
  };
  for (const Case& c : cases) {
    const auto lookup = [&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    std::string shown;
    for (const auto& [name, value] : c.env) shown += name + "=" + value + " ";
    EXPECT_EQ(LanguageFromLocale(lookup), c.expected) << shown;
  }
}

TEST(LanguageChoice, TheLangOptionWinsAndRefusesOtherLanguages) {
  struct Case {
    std::vector<const char*> args;
    bool ok;
    std::optional<Language> chosen;
  };
  const Case cases[] = {
      {{"prog"}, true, std::nullopt},
      {{"prog", "--lang", "en"}, true, Language::kEnglish},
      {{"prog", "--json", "--lang=ru", "info"}, true, Language::kRussian},
      {{"prog", "--lang", "en", "--lang", "ru"}, true, Language::kRussian},
      {{"prog", "--language", "en"}, true, std::nullopt},
      {{"prog", "--", "--lang", "xx"}, true, std::nullopt},
      {{"prog", "--lang", "de"}, false, std::nullopt},
      {{"prog", "--lang", "EN"}, false, std::nullopt},
      {{"prog", "--lang="}, false, std::nullopt},
      {{"prog", "--lang"}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto chosen = FindLanguageOption(static_cast<int>(c.args.size()), c.args.data());
    const std::string shown = c.args.size() > 1 ? c.args[1] : "";
    EXPECT_EQ(chosen.has_value(), c.ok) << shown;
    if (chosen) {
      EXPECT_EQ(*chosen, c.chosen) << shown;
    } else {
      EXPECT_FALSE(chosen.error().empty()) << shown;
    }
  }
}

#ifndef _WIN32
// (The Windows build has no gettext runtime: its programs stay Russian.)

// The process starts in the plain C locale, as every program does, with an
// English locale in the environment that this system never generated.
class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "en_US.UTF-8", 1);
  }
  void TearDown() override { (void)UseLanguage(Language::kRussian); }  // Russian needs nothing
};

TEST_F(CatalogueTest, EnglishComesFromTheCatalogueWithoutAGeneratedLocale) {
  ASSERT_EQ(LanguageFromLocale(), Language::kEnglish);
  ASSERT_TRUE(UseLanguage(LanguageFromLocale()));
  EXPECT_EQ(CurrentLanguage(), Language::kEnglish);
  EXPECT_FALSE(CatalogueFolder().empty());
  EXPECT_EQ(Tr(txt::kReady), "ready");
  EXPECT_EQ(Tr(txt::kVerifyError), "Verify error");  // the msgid's first letter is Latin
  EXPECT_EQ(Tr(txt::kAboutOk), "OK");
  EXPECT_EQ(Tr(txt::kCannotUpdate),
            "The update cannot be done.\nPlease reconnect the USB cable and try again...");
  EXPECT_EQ(Tr(txt::kReadingMemory), "Reading the device's memory..");
  // A text the catalogue does not hold comes back as it was given.
  const std::string_view unknown = "Нет такого текста";
  EXPECT_EQ(Tr(unknown).data(), unknown.data());
  EXPECT_EQ(Tr(""), "");

  // Back to Russian: the very texts, not copies.
  ASSERT_TRUE(UseLanguage(Language::kRussian));
  EXPECT_EQ(Tr(txt::kReady).data(), txt::kReady.data());
  EXPECT_EQ(Tr(txt::kVerifyError), txt::kVerifyError);
  // And English once more, after Russian.
  ASSERT_TRUE(UseLanguage(Language::kEnglish));
  EXPECT_EQ(Tr(txt::kReady), "ready");
}

TEST_F(CatalogueTest, WithoutTheCatalogueTheProgramStaysRussian) {
  const testing::TempDir empty;
  EXPECT_FALSE(UseLanguage(Language::kEnglish, empty.str()));
  EXPECT_EQ(CurrentLanguage(), Language::kRussian);
  EXPECT_EQ(Tr(txt::kReady), txt::kReady);
}
#endif

}  // namespace
}  // namespace velmora
