#pragma once
// Parsing JSON that a page sent. Pages choose the nesting, so depth is bounded: in this Boost
// version parsing, copying, serialising and destroying a value each recurse once per level
// (measured at roughly 200 bytes a level unoptimised, copying about twice that), and the
// serialiser grows its own stack one level at a time, which beyond a few thousand levels turns
// into seconds of copying and page faults per value (a page's deep event payload froze the
// loop thread that long). 1,000 levels keep both small; no page payload comes near it.

#include <boost/json/value.hpp>
#include <cstddef>
#include <string_view>

#include "base/result.hpp"

namespace zunelo::bridge {

inline constexpr std::size_t kMaxJsonDepth = 1000;
inline constexpr std::string_view kNumberOutOfRange = "number out of range";

// Never throws; a failure carries the parser's message. A number too large for a double
// (1e400) is refused with kNumberOutOfRange, so that every value parsed here writes back as
// JSON.
Result<boost::json::value> parse_json(std::string_view text);

// The verdict and message parse_json would give, without building the value: for a call that
// is refused whatever its arguments, when its body still has to be checked first. Memory stays
// bounded by the depth limit.
Result<void> check_json(std::string_view text);

}  // namespace zunelo::bridge
