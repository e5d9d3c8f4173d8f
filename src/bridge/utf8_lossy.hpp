#pragma once

#include <string>
#include <string_view>

namespace zunelo::bridge {

// `bytes` as UTF-8 text: each maximal ill-formed subsequence becomes U+FFFD (the replacement
// practice of the Unicode standard and of the WHATWG decoder). Valid input comes back as is.
std::string utf8_lossy(std::string_view bytes);

}  // namespace zunelo::bridge
