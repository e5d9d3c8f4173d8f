#pragma once
// Percent-encoding and -decoding of URL parts.

#include <string>
#include <string_view>

namespace zunelo {

// Percent-decodes `text`; a "%" without two hex digits after it stays as it is. The decoded
// bytes are read as UTF-8 with invalid sequences turned into U+FFFD.
std::string percent_decode_lossy(std::string_view text);

// Every byte but the unreserved ones (letters, digits, "-._~") as %XX: fits any part of a URL
// and decodes back to `bytes`.
std::string percent_encode(std::string_view bytes);

}  // namespace zunelo
