#pragma once
// Readers of the arguments the stock groups share. Failures carry the bridge's refusal texts.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "bridge/call/invoke.hpp"

namespace zunelo::app {

// A string member.
Result<std::string> string_arg(const bridge::Invoke& invoke, std::string_view key);
// "rid": a resource id (u32).
Result<std::uint32_t> rid_arg(const bridge::Invoke& invoke);
// A sequence of u8.
Result<std::vector<std::uint8_t>> bytes_arg(const bridge::Invoke& invoke, std::string_view key);
// "paths": a sequence of strings.
Result<std::vector<std::string>> paths_arg(const bridge::Invoke& invoke);
// The window or web view a command is about: "label" when given (it must be a string),
// otherwise `own_label`, the caller's own.
Result<std::string> label_arg(const bridge::Invoke& invoke, std::string_view own_label);

}  // namespace zunelo::app
