#pragma once
// Scripts that hand a value to a page callback by evaluation in the web view. They are
// evaluated as scripts, not placed in HTML, so "</script>" needs no care, and U+2028/U+2029
// are legal inside string literals (ES2019), so JSON text is valid script as it is.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace zunelo::bridge {

// Longest script string literal engines accept.
inline constexpr std::size_t kMaxStringLiteral = 1073741821;

// "window.__ZUNELO_BRIDGE__.runCallback({id}, {argument})": hands the value of the script
// expression `argument` to page callback `id`.
std::string run_callback_script(std::uint32_t id, std::string_view argument);

// run_callback_script with the value of `json` (exact_json_value). Refused when `json` is
// empty, which would not be a script.
Result<std::string> callback_script(std::uint32_t id, std::string_view json);

// The value of `json` for script, member for member: objects and arrays as
// JSON.parse('{escaped}'), since an object literal takes a "__proto__" member for the prototype
// instead of a property; other values as they are. Past the longest literal engines accept,
// `json` itself. (JSON.parse of a string literal is also faster than an object literal.)
std::string exact_json_value(std::string_view json);

// "[1,2,255]": the bytes as a JSON array of numbers.
std::string byte_array_json(std::string_view bytes);

namespace detail {
// Starts as an object or array does (our serialiser writes no leading whitespace).
bool is_structured(std::string_view json);
// JSON.parse('{escaped}'), or `json` itself when that would exceed `max_literal` bytes.
std::string json_parse_expression(std::string_view json, std::size_t max_literal);
// Backslash before each backslash and apostrophe. Raw line breaks (legal JSON whitespace,
// never produced by our serialiser) would end the literal, so they become \n and \r.
std::string escape_single_quoted(std::string_view text);
}  // namespace detail

}  // namespace zunelo::bridge
