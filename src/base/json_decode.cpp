/*
 * Turns JSON values into short descriptions and builds decoding errors from them. describe_value
 * chooses the wording by kind and hands doubles to float_text and strings to quoted; invalid_type
 * and invalid_value put its result before what was expected. byte_values converts an array through
 * integer_value and stops at the first element that fails.
 */
#include "base/json_decode.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "base/utf8.hpp"

namespace zunelo {
namespace detail {

std::string float_text(double number) {
  // NaN and the infinities return early, as the last step below would add ".0" to them.
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
  std::string text = fmt::format("{}", number);
  if (auto e = text.find('e'); e != std::string::npos) {
    // fmt's shortest form may use an exponent; spell it out positionally.
    std::string_view exponent_text(text.data() + e + 1, text.size() - e - 1);
    // from_chars does not accept a leading plus sign; a minus it reads itself.
    if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    std::string mantissa = text.substr(0, e);
    bool negative = !mantissa.empty() && mantissa.front() == '-';
    if (negative) mantissa.erase(0, 1);
    auto dot = mantissa.find('.');
    // Where the point falls among the digits once the exponent is applied: 1 - 7 = -6 for
    // "1.5e-07", 1 + 20 = 21 for "1e+20".
    long point = static_cast<long>(dot == std::string::npos ? mantissa.size() : dot) + exponent;
    if (dot != std::string::npos) mantissa.erase(dot, 1);
    auto size = static_cast<long>(mantissa.size());
    // The point lies before the first digit: at -6, the digits "15" become "0.", six zeros and
    // "15".
    if (point <= 0) {
      text = "0." + std::string(static_cast<std::size_t>(-point), '0') + mantissa;
    } else if (point >= size) {
      // The point lies after the last digit: at 21, the single digit "1" gets 20 zeros.
      text = mantissa + std::string(static_cast<std::size_t>(point - size), '0');
    } else {
      text = mantissa.substr(0, static_cast<std::size_t>(point)) + "." +
             mantissa.substr(static_cast<std::size_t>(point));
    }
    if (negative) text.insert(0, "-");
  }
  // Whole numbers get ".0", so that 5.0 is not described like the integer 5.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Sequence seq = decode_utf8(text, pos);
    if (!seq.valid) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[pos]));
      // Decoding resumes at the very next byte, so no text after a bad byte is skipped.
      ++pos;
      continue;
    }
    const char32_t c = seq.code_point;
    switch (c) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029)
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        else
          out.append(text.substr(pos, seq.length));
    }
    pos += seq.length;
  }
  out += '"';
  return out;
}

}  // namespace detail

std::string describe_value(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      return "null";
    case boost::json::kind::bool_:
      return fmt::format("boolean `{}`", value.get_bool());
    case boost::json::kind::int64:
      return fmt::format("integer `{}`", value.get_int64());
    case boost::json::kind::uint64:
      return fmt::format("integer `{}`", value.get_uint64());
    case boost::json::kind::double_:
      return fmt::format("floating point `{}`", detail::float_text(value.get_double()));
    case boost::json::kind::string: {
      const auto& s = value.get_string();
      return "string " + detail::quoted(std::string_view(s.data(), s.size()));
    }
    case boost::json::kind::array:
      return "sequence";
    case boost::json::kind::object:
      return "map";
  }
  return "unknown";
}

Error invalid_type(const boost::json::value& found, std::string_view expected) {
  return fail("invalid type: {}, expected {}", describe_value(found), expected);
}

Error invalid_value(const boost::json::value& found, std::string_view expected) {
  return fail("invalid value: {}, expected {}", describe_value(found), expected);
}

Error missing_field(std::string_view name) {
  return fail("missing field `{}`", name);
}

Result<std::vector<std::uint8_t>> byte_values(const boost::json::value& v) {
  const auto* array = v.if_array();
  if (!array) return invalid_type(v, "a sequence");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(array->size());
  for (const auto& item : *array) {
    // Each element is checked on its own: 255 passes, 256 is an invalid value and 1.5 an invalid
    // type.
    auto byte = integer_value<std::uint8_t>(item, "u8");
    if (!byte) return std::move(byte).error();
    bytes.push_back(*byte);
  }
  return bytes;
}

}  // namespace zunelo
