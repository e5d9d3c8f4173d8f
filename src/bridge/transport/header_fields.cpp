/*
 * Looks up headers and checks names, values, decimal ids and MIME types byte by byte, without
 * building new strings. The functions share no state and report bad input through their return
 * value. The MIME check walks a shrinking view of its input, and take_parameter_value consumes one
 * value from that view at a time.
 */
#include "bridge/transport/header_fields.hpp"

#include <algorithm>

#include "base/ascii.hpp"

namespace zunelo::bridge {
namespace {

bool is_tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_tchar);
}

// Consumes one parameter value: a token or a quoted string. False when malformed.
bool take_parameter_value(std::string_view& rest) {
  if (rest.empty()) return false;
  if (rest.front() != '"') {
    const auto end = std::min(rest.find(';'), rest.size());
    std::string_view value = trim_blanks(rest.substr(0, end));
    if (!is_token(value)) return false;
    rest.remove_prefix(end);
    return true;
  }
  // Starts past the opening quote. A backslash skips the next byte, so `"a\"b;c"` is one value and
  // neither the inner quote nor the semicolon ends it.
  for (std::size_t i = 1; i < rest.size(); ++i) {
    if (rest[i] == '\\') {
      ++i;
      continue;
    }
    if (rest[i] == '"') {
      rest.remove_prefix(i + 1);
      rest = trim_blanks(rest);
      return rest.empty() || rest.front() == ';';
    }
  }
  return false;
}

}  // namespace

const std::string* find_header(const platform::Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (iequals_ascii(key, name)) return &value;
  }
  return nullptr;
}

bool is_header_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
}

bool is_valid_header_name(std::string_view name) {
  return is_token(name);
}

bool is_valid_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    // Where char is signed, byte 0x80 would compare as -128 and fail the range test; the cast
    // keeps such bytes valid.
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b != 0x7F);
  });
}

std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps the 64-bit sum from overflowing on long input: 4294967295
    // passes, while 4294967296 is rejected at its last digit.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool is_valid_mime_type(std::string_view text) {
  text = trim_blanks(text);
  const auto slash = text.find('/');
  if (slash == std::string_view::npos || !is_token(text.substr(0, slash))) return false;
  std::string_view rest = text.substr(slash + 1);
  const auto semicolon = std::min(rest.find(';'), rest.size());
  if (!is_token(trim_blanks(rest.substr(0, semicolon)))) return false;
  rest.remove_prefix(semicolon);
  // On each pass `rest` starts with ';', which take_parameter_value guarantees by stopping at one
  // or at the end. For `text/plain; a=1; b="x"` the loop runs twice.
  while (!rest.empty()) {
    rest.remove_prefix(1);  // ';'
    rest = trim_blanks(rest);
    if (rest.empty()) return true;  // a trailing ";" is tolerated
    const auto equals = rest.find('=');
    if (equals == std::string_view::npos || !is_token(trim_blanks(rest.substr(0, equals)))) {
      return false;
    }
    rest.remove_prefix(equals + 1);
    rest = trim_blanks(rest);
    if (!take_parameter_value(rest)) return false;
  }
  return true;
}

}  // namespace zunelo::bridge
