/*
 * Derives a language tag from the POSIX locale variables and builds a spelling language list from
 * such a tag. The environment is reached through a lookup the caller passes in, and
 * user_locale_tag supplies the process's own. An empty tag means that no usable locale was found,
 * and spelling_languages accepts it.
 */
#include "app/locale.hpp"

#include <algorithm>

namespace zunelo::app {
namespace detail {
namespace {

// True for an empty text, so callers check the length as well.
bool all_of(std::string_view text, bool (*pred)(int)) {
  return std::all_of(text.begin(), text.end(), [pred](unsigned char c) { return pred(c); });
}

bool is_ascii_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(int c) {
  return c >= '0' && c <= '9';
}

std::string cased(std::string_view text, bool upper) {
  std::string out(text);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// language[_TERRITORY][.codeset][@modifier] -> language[-TERRITORY]
std::string tag_from_posix(std::string_view locale) {
  // Cutting the suffix first lets "C.UTF-8" count as "C", and turns "pt_BR.UTF-8" into "pt_BR",
  // which ends as "pt-BR".
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale == "C" || locale == "POSIX") return {};
  const auto sep = locale.find_first_of("_-");
  const auto language = locale.substr(0, sep);
  const auto territory =
      sep == std::string_view::npos ? std::string_view{} : locale.substr(sep + 1);
  if (language.size() < 2 || language.size() > 8 || !all_of(language, is_ascii_alpha)) return {};
  std::string tag = cased(language, false);
  if (sep == std::string_view::npos) return tag;
  // Accepts "es_419" as "es-419"; "zh_Hant_TW" leaves "Hant_TW" as the territory and gives an
  // empty tag.
  const bool region = (territory.size() == 2 && all_of(territory, is_ascii_alpha)) ||
                      (territory.size() == 3 && all_of(territory, is_ascii_digit));
  if (!region) return {};
  return tag + "-" + cased(territory, true);
}

}  // namespace
}  // namespace detail

std::string locale_tag(const EnvLookup& env) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = env(name);
    // The first non-empty variable decides even when it yields no tag: with LC_ALL=C, a LANG of
    // pt_BR.UTF-8 is not consulted.
    if (value && !value->empty()) return detail::tag_from_posix(*value);
  }
  return {};
}

std::string user_locale_tag() {
  return locale_tag(process_env);
}

std::vector<std::string> spelling_languages(std::string_view locale_tag) {
  constexpr std::string_view kEnglish = "en-US";
  std::vector<std::string> languages;
  // Skipping en-US here avoids listing it twice: "pt-BR" gives two entries, "en-US" or an empty
  // tag just one.
  if (!locale_tag.empty() && locale_tag != kEnglish) languages.emplace_back(locale_tag);
  languages.emplace_back(kEnglish);
  return languages;
}

}  // namespace zunelo::app
