#pragma once
// Argument decoding for commands: arguments are members of the call's JSON payload object,
// named in camelCase. Failures carry the bridge's refusal texts (refusals.hpp), in the form
// "invalid args `{key}` for command `{command}`: {reason}".

#include <boost/json/value.hpp>
#include <cstdint>
#include <string_view>

#include "base/result.hpp"
#include "bridge/call/invoke.hpp"

namespace zunelo::bridge {

// The member `key` of the payload. Refused when the payload is raw bytes, is not an object
// or lacks the member.
Result<const boost::json::value*> required_arg(const Invoke& invoke, std::string_view key);

// Like required_arg, but a missing member (or JSON null) gives nullptr instead of a refusal.
Result<const boost::json::value*> optional_arg(const Invoke& invoke, std::string_view key);

// The member `key` as an unsigned 32-bit integer; anything else is refused in the decoder's
// wording ("invalid value: integer `-1`, expected u32").
Result<std::uint32_t> u32_arg(const Invoke& invoke, std::string_view key);

}  // namespace zunelo::bridge
