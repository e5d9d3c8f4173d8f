#pragma once
// UTF-8 decoding by the Unicode standard's rules: no overlong forms, no surrogates, nothing
// above U+10FFFF.

#include <cstddef>
#include <string>
#include <string_view>

namespace zunelo {

struct Utf8Sequence {
  bool valid = false;
  char32_t code_point = 0;  // when valid
  // Bytes taken: the whole sequence, or for an ill-formed one its maximal subpart (the lead
  // byte and the continuation bytes that still fit it; at least 1).
  std::size_t length = 0;
};

// The sequence starting at text[pos]; pos must lie inside `text`.
Utf8Sequence decode_utf8(std::string_view text, std::size_t pos);

// `bytes` as UTF-8 text: each maximal ill-formed subpart becomes U+FFFD (the replacement
// practice of the Unicode standard and of the WHATWG decoder). Valid input comes back as is.
std::string utf8_lossy(std::string_view bytes);

}  // namespace zunelo
