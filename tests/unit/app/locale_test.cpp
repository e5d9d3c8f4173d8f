/*
 * Checks how locale variables become a language tag, and how that tag becomes the list of spelling
 * languages. Both tests are tables whose rows run under their own trace, so a failure names its
 * row. The environment is handed in as a map, which keeps the machine's own locale out of the
 * result.
 */
#include "app/locale.hpp"

#include <gtest/gtest.h>

#include "support/env_map.hpp"

namespace zunelo::app {
namespace {

using testing::EnvMap;

struct LocaleCase {
  const char* name;
  EnvMap env;
  std::string expected;
};

TEST(LocaleTest, TagFromTheEnvironment) {
  // LC_ALL is read before LC_MESSAGES, and that before LANG. The first non-empty value decides
  // alone, even when it yields no tag: C in LC_ALL gives an empty tag although LANG holds
  // pt_BR.UTF-8. A malformed value is dropped whole, not trimmed, so en_USA gives an empty tag
  // rather than en.
  const LocaleCase cases[] = {
      {"nothing set", {}, ""},
      {"LANG with codeset", {{"LANG", "pt_BR.UTF-8"}}, "pt-BR"},
      {"modifier dropped", {{"LANG", "en_US@euro"}}, "en-US"},
      {"codeset and modifier", {{"LANG", "de_DE.ISO-8859-15@euro"}}, "de-DE"},
      {"language only", {{"LANG", "fr"}}, "fr"},
      {"three-letter language", {{"LANG", "ast_ES.UTF-8"}}, "ast-ES"},
      {"numeric region", {{"LANG", "es_419.UTF-8"}}, "es-419"},
      {"case normalised", {{"LANG", "PT_br"}}, "pt-BR"},
      {"C", {{"LANG", "C"}}, ""},
      {"C.UTF-8", {{"LANG", "C.UTF-8"}}, ""},
      {"POSIX", {{"LANG", "POSIX"}}, ""},
      {"LC_ALL wins",
       {{"LC_ALL", "it_IT.UTF-8"}, {"LC_MESSAGES", "fr_FR"}, {"LANG", "pt_BR"}},
       "it-IT"},
      {"LC_MESSAGES over LANG", {{"LC_MESSAGES", "fr_FR"}, {"LANG", "pt_BR"}}, "fr-FR"},
      {"empty values skipped", {{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "pt_BR"}}, "pt-BR"},
      {"C in LC_ALL overrides LANG", {{"LC_ALL", "C"}, {"LANG", "pt_BR.UTF-8"}}, ""},
      {"other categories ignored", {{"LC_CTYPE", "pt_BR.UTF-8"}}, ""},
      {"path", {{"LANG", "../../etc/passwd"}}, ""},
      {"script injection", {{"LANG", "en_US'); alert(1); //"}}, ""},
      {"bad region", {{"LANG", "en_USA"}}, ""},
      {"one-letter language", {{"LANG", "e_US"}}, ""},
      {"non-ASCII", {{"LANG", "pt_BR\xc3\xa9"}}, ""},
      {"trailing separator", {{"LANG", "pt_"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(locale_tag(testing::env_of(c.env)), c.expected);
  }
}

// The locale's language first, English beside it (or alone when the locale names none).
TEST(LocaleTest, SpellingLanguagesFromTheTag) {
  struct Case {
    std::string tag;
    std::vector<std::string> expected;
  };
  // en-US is not listed twice when it is the tag itself, while en-GB counts as a different entry
  // and stays ahead of it.
  const Case cases[] = {
      {"pt-BR", {"pt-BR", "en-US"}}, {"", {"en-US"}},         {"en-US", {"en-US"}},
      {"en-GB", {"en-GB", "en-US"}}, {"fr", {"fr", "en-US"}}, {"es-419", {"es-419", "en-US"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(spelling_languages(c.tag), c.expected);
  }
}

}  // namespace
}  // namespace zunelo::app
