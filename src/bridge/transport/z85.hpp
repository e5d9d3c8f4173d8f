#pragma once
// Z85 (ZeroMQ RFC 32): four bytes, most significant first, become five printable characters.

#include <cstdint>
#include <span>
#include <string>

#include "base/result.hpp"

namespace zunelo::bridge {

// Refused when the input length is not a multiple of four.
Result<std::string> z85_encode(std::span<const std::uint8_t> bytes);

}  // namespace zunelo::bridge
