#pragma once
// Parsing JSON that a page sent. Pages choose the nesting, so depth is bounded: in this Boost
// version parsing, copying, serialising and destroying a value each recurse once per level
// (measured at roughly 200 bytes a level unoptimised, copying about twice that), so 10,000
// levels stay within a few MiB of the 8 MiB stacks of the loop thread and the workers.

#include <boost/json/value.hpp>
#include <cstddef>
#include <string_view>

#include "base/result.hpp"

namespace zunelo::bridge {

inline constexpr std::size_t kMaxJsonDepth = 10000;

// Never throws; a failure carries the parser's message.
Result<boost::json::value> parse_json(std::string_view text);

}  // namespace zunelo::bridge
