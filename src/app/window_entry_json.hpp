#pragma once
// Reading a window entry given as JSON (the window-creation commands of the stock groups).

#include <boost/json/value.hpp>

#include "app/config.hpp"
#include "base/result.hpp"

namespace zunelo::app {

// Absent keys, and null for optional ones, keep the defaults of WindowEntry; a value of the
// wrong kind is an error naming the key and what was expected.
Result<WindowEntry> window_entry_from_json(const boost::json::value& value);

}  // namespace zunelo::app
