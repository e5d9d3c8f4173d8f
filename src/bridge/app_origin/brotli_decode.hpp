#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zunelo::bridge {

// Decompresses one whole Brotli stream (RFC 7932), 4,096 bytes in and out at a time. Nothing
// when the stream is corrupt, truncated or followed by further bytes.
std::optional<std::string> brotli_decompress(std::string_view stored);

}  // namespace zunelo::bridge
