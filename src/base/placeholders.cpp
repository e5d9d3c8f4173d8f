/*
 * Replaces named marks in a text with given values, or lists their names. Both public functions
 * walk the text with next_placeholder, resuming at the end of the mark just found, and stop with
 * its error on a malformed one. Filling copies the stretches between marks into a separate output,
 * so inserted values are never scanned.
 */
#include "base/placeholders.hpp"

#include <algorithm>
#include <optional>

namespace zunelo {
namespace {

constexpr std::string_view kOpen = "__FILL_";
constexpr std::string_view kClose = "__";

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

struct Placeholder {
  std::size_t at = 0;   // where "__FILL_" starts
  std::size_t end = 0;  // just past the closing "__"
  // A view into the scanned text, which must outlive it.
  std::string_view name;
};

// The first placeholder at or after `from`; nullopt when there is none.
Result<std::optional<Placeholder>> next_placeholder(std::string_view text, std::size_t from) {
  const std::size_t at = text.find(kOpen, from);
  if (at == std::string_view::npos) return std::optional<Placeholder>();
  const std::size_t name_at = at + kOpen.size();
  std::size_t run_end = name_at;
  while (run_end < text.size() && is_name_char(text[run_end])) ++run_end;
  // The name ends at the first "__" of the run of name characters.
  const std::string_view run = text.substr(name_at, run_end - name_at);
  // The first "__" closes, so a name cannot hold two underscores in a row. In "x__FILL_AB__y" `at`
  // is 1, `name_at` 8, the run "AB__" and `close` 2, which puts `end` at 12, on the "y".
  const std::size_t close = run.find(kClose);
  if (close == 0 || close == std::string_view::npos)
    return fail("malformed placeholder at byte {}", at);
  return std::optional(Placeholder{at, name_at + close + kClose.size(), run.substr(0, close)});
}

}  // namespace

Result<std::string> fill_placeholders(std::string_view text, std::span<const FillValue> values) {
  // Compares each name with those before it. The lookup below takes the first match, so a
  // duplicate would otherwise be reported as having no placeholder.
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (std::any_of(values.begin(), it, [&](const FillValue& v) { return v.name == it->name; }))
      return fail("two values for placeholder __FILL_{}__", it->name);
  }
  std::vector<bool> used(values.size(), false);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    auto found = next_placeholder(text, pos);
    if (!found) return std::move(found).error();
    if (!*found) break;
    const Placeholder& p = **found;
    const auto value = std::find_if(values.begin(), values.end(),
                                    [&](const FillValue& v) { return v.name == p.name; });
    if (value == values.end()) return fail("no value for placeholder __FILL_{}__", p.name);
    used[static_cast<std::size_t>(value - values.begin())] = true;
    out.append(text.substr(pos, p.at - pos));
    out.append(value->text);
    pos = p.end;
  }
  out.append(text.substr(pos));
  // Waits until the whole text is read, since a value's only placeholder may be the last one.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!used[i]) return fail("the text has no placeholder __FILL_{}__", values[i].name);
  }
  return out;
}

Result<std::vector<std::string>> placeholder_names(std::string_view text) {
  std::vector<std::string> names;
  for (std::size_t pos = 0;;) {
    auto found = next_placeholder(text, pos);
    if (!found) return std::move(found).error();
    if (!*found) return names;
    const Placeholder& p = **found;
    if (std::find(names.begin(), names.end(), p.name) == names.end()) names.emplace_back(p.name);
    pos = p.end;
  }
}

}  // namespace zunelo
