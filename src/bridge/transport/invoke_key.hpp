#pragma once
// The per-launch invoke key every page call must carry. It lives only in memory and in the
// transport script: never log it, never write it anywhere.

#include <array>
#include <cstdint>
#include <string>

#include "base/result.hpp"

namespace zunelo::bridge {

inline constexpr std::size_t kInvokeKeyBytes = 16;
inline constexpr std::size_t kInvokeKeyLength = 20;  // Z85 of 16 bytes

// 16 bytes from the kernel's cryptographic generator, Z85-encoded. Call once per launch,
// before any web view exists, and keep the result.
Result<std::string> generate_invoke_key();

// `bytes` bytes from the same generator as lower-case hex: ids and one-time tokens that no
// page can guess.
Result<std::string> random_hex(std::size_t bytes);

namespace detail {
// Fills `out` from getrandom(2), retrying interrupted and short reads.
Result<void> random_bytes(std::uint8_t* out, std::size_t size);
}  // namespace detail

}  // namespace zunelo::bridge
