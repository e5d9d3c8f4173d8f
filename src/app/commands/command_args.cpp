#include "app/commands/command_args.hpp"

#include <limits>

#include "bridge/call/args.hpp"

namespace zunelo::app {

Result<std::string> string_arg(const bridge::Invoke& invoke, std::string_view key) {
  auto found = bridge::required_arg(invoke, key);
  if (!found) return std::move(found).error();
  if (const auto* text = (*found)->if_string()) return std::string(*text);
  return bridge::arg_error(invoke.command, key, "invalid type: expected a string");
}

Result<std::uint32_t> rid_arg(const bridge::Invoke& invoke) {
  auto found = bridge::required_arg(invoke, "rid");
  if (!found) return std::move(found).error();
  const auto& v = **found;
  if (v.is_uint64() && v.get_uint64() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(v.get_uint64());
  if (v.is_int64() && v.get_int64() >= 0 &&
      v.get_int64() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(v.get_int64());
  return bridge::arg_error(invoke.command, "rid", "invalid value: expected u32");
}

Result<std::vector<std::uint8_t>> bytes_arg(const bridge::Invoke& invoke, std::string_view key) {
  auto found = bridge::required_arg(invoke, key);
  if (!found) return std::move(found).error();
  const auto* array = (*found)->if_array();
  if (!array) return bridge::arg_error(invoke.command, key, "invalid type: expected a sequence");
  std::vector<std::uint8_t> bytes;
  for (const auto& b : *array) {
    if (!b.is_int64() || b.get_int64() < 0 || b.get_int64() > 255)
      return bridge::arg_error(invoke.command, key, "invalid value: expected u8");
    bytes.push_back(static_cast<std::uint8_t>(b.get_int64()));
  }
  return bytes;
}

Result<std::vector<std::string>> paths_arg(const bridge::Invoke& invoke) {
  auto found = bridge::required_arg(invoke, "paths");
  if (!found) return std::move(found).error();
  const auto* array = (*found)->if_array();
  if (!array)
    return bridge::arg_error(invoke.command, "paths", "invalid type: expected a sequence");
  std::vector<std::string> paths;
  for (const auto& p : *array) {
    if (!p.is_string())
      return bridge::arg_error(invoke.command, "paths", "invalid type: expected a string");
    paths.emplace_back(p.get_string());
  }
  return paths;
}

Result<std::string> label_arg(const bridge::Invoke& invoke, std::string_view own_label) {
  auto found = bridge::optional_arg(invoke, "label");
  if (!found) return std::move(found).error();
  if (!*found) return std::string(own_label);
  if (const auto* text = (*found)->if_string()) return std::string(*text);
  return bridge::arg_error(invoke.command, "label", "invalid type: expected a string");
}

}  // namespace zunelo::app
