/*
 * Turns members of a call's JSON arguments into C++ values, or into an error built from the
 * command and the member's key. The bridge helpers find the member and this code checks its type,
 * apart from `rid`, where u32_arg does both. A failed lookup is passed on unchanged, so the caller
 * can answer with its message directly.
 */
#include "app/commands/command_args.hpp"

#include "base/json_decode.hpp"
#include "bridge/call/args.hpp"

namespace zunelo::app {

Result<std::string> string_arg(const bridge::Invoke& invoke, std::string_view key) {
  auto found = bridge::required_arg(invoke, key);
  if (!found) return std::move(found).error();
  if (const auto* text = (*found)->if_string()) return std::string(*text);
  return bridge::arg_error(invoke.command, key, "invalid type: expected a string");
}

Result<std::uint32_t> rid_arg(const bridge::Invoke& invoke) {
  return bridge::u32_arg(invoke, "rid");
}

Result<std::vector<std::uint8_t>> bytes_arg(const bridge::Invoke& invoke, std::string_view key) {
  auto found = bridge::required_arg(invoke, key);
  if (!found) return std::move(found).error();
  auto bytes = byte_values(**found);
  // byte_values knows neither command nor key, so its message is wrapped again here.
  if (!bytes) return bridge::arg_error(invoke.command, key, bytes.error().message);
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
    // One element that is not a string refuses the whole list.
    if (!p.is_string())
      return bridge::arg_error(invoke.command, "paths", "invalid type: expected a string");
    paths.emplace_back(p.get_string());
  }
  return paths;
}

Result<std::string> label_arg(const bridge::Invoke& invoke, std::string_view own_label) {
  auto found = bridge::optional_arg(invoke, "label");
  if (!found) return std::move(found).error();
  // A null pointer here means the lookup succeeded but found no label, which is no error.
  if (!*found) return std::string(own_label);
  if (const auto* text = (*found)->if_string()) return std::string(*text);
  return bridge::arg_error(invoke.command, "label", "invalid type: expected a string");
}

}  // namespace zunelo::app
