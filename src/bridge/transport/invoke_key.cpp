/*
 * Draws random bytes from the kernel and returns them as text, either as hex of a chosen length or
 * as the Z85 invoke key. Both go through random_bytes, and a failed draw yields an error, never a
 * partial result.
 */
#include "bridge/transport/invoke_key.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "bridge/transport/z85.hpp"

namespace zunelo::bridge {

namespace detail {

Result<void> random_bytes(std::uint8_t* out, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    // With flags 0 the call blocks until the kernel's generator has been seeded, which can delay a
    // very early launch.
    const ssize_t got = ::getrandom(out + filled, size - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail("getrandom failed: {}", std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace detail

Result<std::string> random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (auto filled = detail::random_bytes(reinterpret_cast<std::uint8_t*>(raw.data()), bytes);
      !filled) {
    return filled.error();
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes);
  for (unsigned char b : raw) {
    // High half first, so 0x3F gives `3f`. The unsigned loop variable keeps the index within 0 to
    // 15.
    text += kHex[b >> 4];
    text += kHex[b & 0xF];
  }
  return text;
}

Result<std::string> generate_invoke_key() {
  std::array<std::uint8_t, kInvokeKeyBytes> bytes{};
  if (auto filled = detail::random_bytes(bytes.data(), bytes.size()); !filled) {
    return filled.error();
  }
  auto key = z85_encode(bytes);
  // Do not leave the raw key material on the stack.
  explicit_bzero(bytes.data(), bytes.size());
  return key;
}

}  // namespace zunelo::bridge
