#pragma once
// Reading values out of JSON, with failures in the JSON decoder's standard wording, e.g.
// "invalid type: integer `5`, expected a string". The page's arguments, the notification record
// and the fallback messages all decode through these, so a value is described one way.

#include <boost/json/string_view.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace zunelo {

// A JSON text or member key as a std::string_view. Takes a view, not a json::string: a member
// key is a view, and binding it to a json::string parameter would copy it into a temporary that
// is gone before the result is read.
inline std::string_view json_text(boost::json::string_view s) {
  return {s.data(), s.size()};
}

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
// "sequence" or "map". Texts are quoted with escapes, so the message stays one readable line.
std::string describe_value(const boost::json::value& value);

// "invalid type: {description}, expected {expected}"
Error invalid_type(const boost::json::value& found, std::string_view expected);
// "invalid value: {description}, expected {expected}"
Error invalid_value(const boost::json::value& found, std::string_view expected);
// "missing field `{name}`"
Error missing_field(std::string_view name);

// An integer that fits T. Another kind of value is the wrong type, an integer outside T's range
// the wrong value; `expected` names T in the message ("u32").
template <class T>
Result<T> integer_value(const boost::json::value& v, std::string_view expected) {
  static_assert(std::numeric_limits<T>::is_integer && sizeof(T) <= 4);
  constexpr auto min = static_cast<std::int64_t>(std::numeric_limits<T>::min());
  constexpr auto max = static_cast<std::int64_t>(std::numeric_limits<T>::max());
  if (const auto* n = v.if_int64()) {
    if (*n < min || *n > max) return invalid_value(v, expected);
    return static_cast<T>(*n);
  }
  if (const auto* n = v.if_uint64()) {
    if (*n > static_cast<std::uint64_t>(max)) return invalid_value(v, expected);
    return static_cast<T>(*n);
  }
  return invalid_type(v, expected);
}

inline Result<std::uint32_t> u32_value(const boost::json::value& v) {
  return integer_value<std::uint32_t>(v, "u32");
}

// An array of integers 0 to 255, as bytes.
Result<std::vector<std::uint8_t>> byte_values(const boost::json::value& v);

namespace detail {
// Shortest text that reads back as `number`, in positional notation, with a decimal point.
std::string float_text(double number);
// `text` in double quotes; quote, backslash, control characters, U+2028/U+2029 and bytes that
// are not UTF-8 are escaped.
std::string quoted(std::string_view text);
}  // namespace detail

}  // namespace zunelo
