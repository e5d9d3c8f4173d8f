/*
 * Decodes to raw bytes in one pass and repairs the UTF-8 only afterwards, because one character
 * may be spread over several escapes, as in "%C3%A9".
 */
#include "base/percent.hpp"

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace zunelo {

std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_digit_value(text[i + 1]);
      const int low = hex_digit_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  return utf8_lossy(bytes);
}

}  // namespace zunelo
