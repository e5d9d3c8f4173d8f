/*
 * Builds the script text that passes a value to a page callback. callback_script refuses empty
 * JSON, has exact_json_value choose between plain JSON and a JSON.parse expression, and wraps the
 * outcome in the runCallback call. byte_array_json stands apart and turns raw bytes into JSON
 * text.
 */
#include "bridge/transport/callback_script.hpp"

#include <fmt/format.h>

#include "bridge/names.hpp"

namespace zunelo::bridge {

namespace detail {

// Looks at the first character only and does not validate; leading whitespace would make an object
// pass for a plain value.
bool is_structured(std::string_view json) {
  return !json.empty() && (json.front() == '{' || json.front() == '[');
}

std::string escape_single_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string json_parse_expression(std::string_view json, std::size_t max_literal) {
  // Measure before building: near the limit the escaped copy alone is a gigabyte.
  constexpr std::string_view kOpen = "JSON.parse('", kClose = "')";
  // Each escaped character adds one backslash. {"a":"it's"} has 12 characters and one apostrophe,
  // so the size is 12 + 12 + 2 + 1 = 27, exactly what is reserved below.
  std::size_t size = kOpen.size() + json.size() + kClose.size();
  for (char c : json) size += (c == '\\' || c == '\'' || c == '\n' || c == '\r') ? 1 : 0;
  if (size > max_literal) return std::string(json);
  std::string wrapped;
  wrapped.reserve(size);
  wrapped.append(kOpen).append(escape_single_quoted(json)).append(kClose);
  return wrapped;
}

}  // namespace detail

std::string exact_json_value(std::string_view json) {
  if (!detail::is_structured(json)) return std::string(json);
  return detail::json_parse_expression(json, kMaxStringLiteral);
}

std::string run_callback_script(std::uint32_t id, std::string_view argument) {
  return fmt::format("window.{}.runCallback({}, {})", names::kBridge, id, argument);
}

Result<std::string> callback_script(std::uint32_t id, std::string_view json) {
  if (json.empty()) return fail("cannot deliver an empty JSON text to callback {}", id);
  return run_callback_script(id, exact_json_value(json));
}

std::string byte_array_json(std::string_view bytes) {
  std::string out;
  // A byte takes at most three digits and a comma, and the brackets take two more, so the string
  // never has to grow.
  out.reserve(bytes.size() * 4 + 2);
  out += '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    // The cast makes fmt write a number: byte 0xFF comes out as 255, where a plain char would be
    // written as a character.
    fmt::format_to(std::back_inserter(out), "{}", static_cast<unsigned char>(bytes[i]));
  }
  out += ']';
  return out;
}

}  // namespace zunelo::bridge
