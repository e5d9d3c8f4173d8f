/*
 * Turns a configured policy into a header value that fits one HTML page. The policy is parsed into
 * an ordered list of directives, the page's nonce placeholders are replaced by random numbers, and
 * those same numbers are then added to script-src and style-src together with 'self' and the
 * matching hashes. The list is finally joined back into text. Page and header belong together,
 * because the nonces in one must match those in the other.
 */
#include "bridge/app_origin/csp.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <random>

namespace zunelo::bridge {
namespace detail {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    // Trailing white space leaves an empty run, which is not a word.
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

std::uint64_t system_random() {
  std::random_device device;
  // Each draw fills 32 bits; one becomes the upper half of the number.
  return (std::uint64_t{device()} << 32) ^ std::uint64_t{device()};
}

// Replaces each occurrence of `placeholder` with its own fresh number; returns the numbers.
std::vector<std::uint64_t> replace_nonces(std::string& html, std::string_view placeholder,
                                          const std::function<std::uint64_t()>& random) {
  std::vector<std::uint64_t> nonces;
  std::size_t at = 0;
  while ((at = html.find(placeholder, at)) != std::string::npos) {
    std::uint64_t nonce = random ? random() : system_random();
    std::string text = std::to_string(nonce);
    html.replace(at, placeholder.size(), text);
    // Continue after the inserted digits, so that replaced text is not searched again.
    at += text.size();
    nonces.push_back(nonce);
  }
  return nonces;
}

void add_source(std::vector<std::string>& sources, std::string source) {
  if (std::find(sources.begin(), sources.end(), source) == sources.end()) {
    sources.push_back(std::move(source));
  }
}

// Extends the named directive, or appends it when the policy has none, and keeps the sources
// already there. With nonce 7, "script-src blob:" becomes "script-src blob: 'self' 'nonce-7'",
// followed by the hashes of this kind.
void rewrite_directive(CspDirectives& directives, std::string_view name,
                       const std::vector<std::uint64_t>& nonces, std::span<const CspHash> hashes,
                       CspHash::Kind kind) {
  auto it = std::find_if(directives.begin(), directives.end(),
                         [&](const auto& entry) { return entry.first == name; });
  if (it == directives.end()) {
    directives.emplace_back(std::string(name), std::vector<std::string>{});
    // emplace_back may have moved the vector's storage, so the iterator is taken anew.
    it = directives.end() - 1;
  }
  auto& sources = it->second;
  add_source(sources, "'self'");
  for (std::uint64_t nonce : nonces) add_source(sources, fmt::format("'nonce-{}'", nonce));
  for (const auto& hash : hashes) {
    if (hash.kind == kind) add_source(sources, hash.source);
  }
}

}  // namespace
}  // namespace detail

CspDirectives parse_csp(const CspPolicy& policy) {
  CspDirectives directives;
  if (const auto* map = std::get_if<1>(&policy)) {
    for (const auto& [name, sources] : *map) directives.emplace_back(name, sources);
    return directives;
  }
  std::string_view text = std::get<0>(policy);
  std::size_t start = 0;
  // With "img-src *;;img-src data:" the pieces end at 9, 10 and 24: the first is kept, the empty
  // one skipped and the repeated name dropped. start then becomes 25, past the size, and the loop
  // stops.
  while (start <= text.size()) {
    std::size_t end = std::min(text.find(';', start), text.size());
    auto words = detail::split_words(text.substr(start, end - start));
    if (!words.empty()) {
      std::string name = words.front();
      bool seen = std::any_of(directives.begin(), directives.end(),
                              [&](const auto& entry) { return entry.first == name; });
      if (!seen)
        directives.emplace_back(name, std::vector<std::string>(words.begin() + 1, words.end()));
    }
    start = end + 1;
  }
  return directives;
}

std::string csp_to_string(const CspDirectives& directives) {
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const auto& source : sources) {
      out += ' ';
      out += source;
    }
  }
  return out;
}

bool rewriting_disabled(const DisableAssetCspRewriting& setting, std::string_view directive) {
  if (const bool* all = std::get_if<bool>(&setting)) return *all;
  const auto& list = std::get<std::vector<std::string>>(setting);
  return std::find(list.begin(), list.end(), directive) != list.end();
}

CspResult apply_csp(std::string html, std::span<const CspHash> hashes,
                    const CspSettings& settings) {
  CspDirectives directives = parse_csp(settings.policy);
  // Both replacements come before the checks below, so placeholders are filled in even for a
  // directive that must not be rewritten.
  auto script_nonces = detail::replace_nonces(html, kScriptNoncePlaceholder, settings.random);
  auto style_nonces = detail::replace_nonces(html, kStyleNoncePlaceholder, settings.random);
  if (!rewriting_disabled(settings.disable_rewriting, "script-src")) {
    detail::rewrite_directive(directives, "script-src", script_nonces, hashes,
                              CspHash::Kind::Script);
  }
  if (!rewriting_disabled(settings.disable_rewriting, "style-src")) {
    detail::rewrite_directive(directives, "style-src", style_nonces, hashes, CspHash::Kind::Style);
  }
  return {std::move(html), csp_to_string(directives)};
}

}  // namespace zunelo::bridge
