#pragma once
// ASCII text as protocols spell it (schemes, hosts, header names, media types): case folding
// and blanks that ignore the user's locale, so that "I" folds to "i" in a Turkish session too.

#include <string>
#include <string_view>

namespace zunelo {

// A-Z become a-z; every other byte, UTF-8 included, stays as it is.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);

// Equal but for the case of A-Z.
bool iequals_ascii(std::string_view a, std::string_view b);

// Without leading and trailing spaces and tabs (HTTP's optional white space).
std::string_view trim_blanks(std::string_view text);

// 0-15 for a hex digit of either case, -1 for anything else.
int hex_digit_value(char c);

}  // namespace zunelo
