#pragma once
// The user's locale as a BCP 47 language tag, for the engine's preferred language.

#include <string>
#include <string_view>
#include <vector>

#include "base/env.hpp"

namespace zunelo::app {

// From the first non-empty of LC_ALL, LC_MESSAGES and LANG: "pt_BR.UTF-8" gives "pt-BR",
// "en_US@euro" gives "en-US". "C", "POSIX", an unset locale or one that is not a language tag
// give "", meaning the engine's default.
std::string locale_tag(const EnvLookup& env);

// The same, from the process environment.
std::string user_locale_tag();

// The languages to check spelling in, for the locale tag: its own, then English ("en-US"),
// which also stands alone when the tag is empty. English words are common in what merchants
// type (product names), and a word is marked only when no language knows it.
std::vector<std::string> spelling_languages(std::string_view locale_tag);

}  // namespace zunelo::app
