#pragma once
// Decoding messages in the JSON decoder's standard wording, e.g.
// "invalid type: integer `5`, expected a string".

#include <boost/json/value.hpp>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace zunelo::notification {

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
// "sequence" or "map". Texts are quoted with escapes, so the message stays one readable line.
std::string describe_value(const boost::json::value& value);

// "invalid type: {description}, expected {expected}"
Error invalid_type(const boost::json::value& found, std::string_view expected);
// "invalid value: {description}, expected {expected}"
Error invalid_value(const boost::json::value& found, std::string_view expected);
// "missing field `{name}`"
Error missing_field(std::string_view name);

namespace detail {
// Shortest text that reads back as `number`, in positional notation, with a decimal point.
std::string float_text(double number);
// `text` in double quotes; quote, backslash, control characters, U+2028/U+2029 and bytes that
// are not UTF-8 are escaped.
std::string quoted(std::string_view text);
}  // namespace detail

}  // namespace zunelo::notification
