#pragma once
// Values filled into the texts the program embeds (page scripts, the notification shim, our
// problem page). A placeholder is __FILL_NAME__: "__FILL_", a name of capital letters, digits
// and underscores, and the next "__". Filling is all or nothing, so that no text ships with a
// placeholder left in it or with a value it was meant to hold missing.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace zunelo {

struct FillValue {
  std::string name;  // NAME of __FILL_NAME__
  std::string text;  // put in as it is: the caller makes it fit where it goes (a JS literal,
                     // escaped HTML)
};

// `text` with each placeholder replaced by the text of its value, in one pass: a value that
// itself holds "__FILL_X__" stays as it is. Fails, naming the placeholder, when a placeholder
// has no value ("no value for placeholder __FILL_X__"), a value has no placeholder ("the text
// has no placeholder __FILL_X__"), a name is given twice ("two values for placeholder
// __FILL_X__"), or "__FILL_" starts no well-formed placeholder ("malformed placeholder at byte
// N").
Result<std::string> fill_placeholders(std::string_view text, std::span<const FillValue> values);

// The names of the placeholders in `text`, each once, in the order they first appear; fails
// as above on a malformed one.
Result<std::vector<std::string>> placeholder_names(std::string_view text);

}  // namespace zunelo
