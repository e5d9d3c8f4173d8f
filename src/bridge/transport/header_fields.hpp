#pragma once
// HTTP header helpers for the call endpoint and the fallback message: lookup, the "is text"
// rule, name and value validity, the decimal ids the bridge headers carry.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/scheme.hpp"

namespace zunelo::bridge {

// First header of that name, compared ASCII case-insensitively; null when absent.
const std::string* find_header(const platform::Headers& headers, std::string_view name);

// A header value counts as text when every byte is a tab or lies in 0x20..0x7E.
bool is_header_text(std::string_view value);

// RFC 9110 token characters, at least one.
bool is_valid_header_name(std::string_view name);
// No control characters other than tab, no DEL; bytes above 0x7F are allowed (obs-text).
bool is_valid_header_value(std::string_view value);

// Unsigned 32-bit decimal with an optional leading "+"; nothing else (no spaces, no sign "-").
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);

// "type/subtype" with optional "; name=value" parameters (value a token or a quoted string).
bool is_valid_mime_type(std::string_view text);

}  // namespace zunelo::bridge
