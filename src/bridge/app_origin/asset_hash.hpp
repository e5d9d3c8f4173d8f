#pragma once
// Hash source expressions for content security policies. Also compiled into the build-time
// packer, so it depends on the standard library alone.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zunelo::bridge {

std::array<std::uint8_t, 32> sha256(std::string_view data);

// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);

// "'sha256-" + Base64 of the SHA-256 digest of `content` + "'".
std::string sha256_source(std::string_view content);

}  // namespace zunelo::bridge
