#pragma once
// Host text placed into scripts that pages run.

#include <string>
#include <string_view>

namespace zunelo::bridge {

// `text` as a JavaScript string literal that is plain ASCII: JSON escapes, with "<", ">",
// U+2028, U+2029 and every other non-ASCII character as \u escapes; ill-formed UTF-8
// becomes U+FFFD.
std::string js_string_literal(std::string_view text);

}  // namespace zunelo::bridge
