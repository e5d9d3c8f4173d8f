/*
 * Decodes the "web" argument of "notify" from JSON into WebOptions, checking it strictly because
 * it comes from the page. decode_web_options() goes through the members once, gives each known key
 * to its own checker and returns the first error it meets. Required members are checked for only
 * after the loop, so a malformed tag is reported ahead of a missing token.
 */
#include "notification/web_options.hpp"

#include <algorithm>
#include <boost/json.hpp>
#include <optional>
#include <string_view>

#include "base/ascii.hpp"
#include "base/json_decode.hpp"

namespace zunelo::notification {
namespace {

namespace json = boost::json;

// Lowering changes 'A' to 'a', so upper-case digits fail the comparison, while '0' to '9' stay as
// they are.
bool lower_hex(char c) {
  return hex_digit_value(c) >= 0 && ascii_lower(c) == c;
}

Result<std::string> token(const json::value& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  const std::string_view text = json_text(v.get_string());
  // The length first: a long value is not quoted back whole.
  if (text.size() != kTokenLength)
    return fail("invalid length {}, expected {} lower-case hex digits", text.size(), kTokenLength);
  if (!std::all_of(text.begin(), text.end(), lower_hex))
    return invalid_value(v, "lower-case hex digits");
  return std::string(text);
}

// The limit counts bytes, not characters, so a tag outside ASCII reaches it with fewer characters.
// An empty tag passes.
Result<std::string> tag(const json::value& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  const std::string_view text = json_text(v.get_string());
  if (text.size() > kMaxTagBytes)
    return fail("invalid length {}, expected a tag of at most {} bytes", text.size(), kMaxTagBytes);
  return std::string(text);
}

Result<bool> flag(const json::value& v) {
  if (v.is_null()) return false;
  if (!v.is_bool()) return invalid_type(v, "a boolean");
  return v.get_bool();
}

}  // namespace

Result<WebOptions> decode_web_options(const json::value& web) {
  if (!web.is_object()) return invalid_type(web, "struct WebOptions");
  // Optionals tell a member that was not given from one given as "", which is a valid tag.
  std::optional<std::string> found_token, found_tag;
  WebOptions options;
  for (const auto& member : web.get_object()) {
    const std::string_view key = json_text(member.key());
    if (key == "token") {
      auto value = token(member.value());
      if (!value) return std::move(value).error();
      found_token = std::move(*value);
    } else if (key == "tag") {
      auto value = tag(member.value());
      if (!value) return std::move(value).error();
      found_tag = std::move(*value);
    } else if (key == "requireInteraction" || key == "renotify") {
      auto value = flag(member.value());
      if (!value) return std::move(value).error();
      (key == "renotify" ? options.renotify : options.require_interaction) = *value;
    }
  }
  if (!found_token) return missing_field("token");
  if (!found_tag) return missing_field("tag");
  options.token = std::move(*found_token);
  options.tag = std::move(*found_tag);
  return options;
}

}  // namespace zunelo::notification
