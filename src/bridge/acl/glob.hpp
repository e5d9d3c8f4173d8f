#pragma once
// Label patterns of the capability table: "*" any run of characters, "?" one character,
// "[...]" a character class ("[a-z]", "[!0-9]" or "[^0-9]" negated, "]" first is literal).
// The pattern must match the whole text; case-sensitive; characters are UTF-8 code points
// (a byte that is not valid UTF-8 counts as one character of its own).

#include <string_view>

namespace zunelo::bridge {

// A malformed pattern (an unterminated class) matches nothing: a typo in a pattern must not
// widen a grant.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace zunelo::bridge
