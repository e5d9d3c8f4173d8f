/*
 * Writes each group of four bytes as one base-85 number in five digits, and refuses input that
 * would need padding.
 */
#include "bridge/transport/z85.hpp"

#include <string_view>

namespace zunelo::bridge {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(kAlphabet.size() == 85);

}  // namespace

Result<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) {
    return fail("Z85 input length {} is not a multiple of 4", bytes.size());
  }
  std::string out(bytes.size() / 4 * 5, '\0');
  std::size_t at = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    // Remainders come out lowest digit first, so the group fills backwards: bytes 0, 0, 0, 86 give
    // "00011". Since 85^5 exceeds 2^32, five digits hold every value.
    for (int digit = 4; digit >= 0; --digit) {
      out[at + digit] = kAlphabet[value % 85];
      value /= 85;
    }
    at += 5;
  }
  return out;
}

}  // namespace zunelo::bridge
