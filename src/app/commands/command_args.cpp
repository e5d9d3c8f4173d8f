/*
 * Turns the JSON arguments of a bridge call into C++ values for the command handlers. Apart from
 * the resource id, which the bridge reads whole, a reader looks its member up through the bridge,
 * passes a lookup error on unchanged, then checks the JSON type and copies the value out. A wrong
 * type becomes a refusal naming the command and the key.
 */
#include "app/commands/command_args.hpp"

#include "base/json_decode.hpp"
#include "bridge/call/args.hpp"
#include "bridge/call/refusals.hpp"

namespace zunelo::app {

using bridge::refusal::expected_type;
using bridge::refusal::invalid_args;

Result<std::string> string_arg(const bridge::Invoke& invoke, std::string_view key) {
  auto found = bridge::required_arg(invoke, key);
  if (!found) return std::move(found).error();
  if (const auto* text = (*found)->if_string()) return std::string(*text);
  return fail(invalid_args(invoke.command, key, expected_type("a string")));
}

Result<std::uint32_t> rid_arg(const bridge::Invoke& invoke) {
  return bridge::u32_arg(invoke, "rid");
}

Result<std::vector<std::uint8_t>> bytes_arg(const bridge::Invoke& invoke, std::string_view key) {
  auto found = bridge::required_arg(invoke, key);
  if (!found) return std::move(found).error();
  auto bytes = byte_values(**found);
  // The decoder's message knows neither command nor key, so it is wrapped here.
  if (!bytes) return fail(invalid_args(invoke.command, key, bytes.error().message));
  return bytes;
}

Result<std::vector<std::string>> paths_arg(const bridge::Invoke& invoke) {
  auto found = bridge::required_arg(invoke, "paths");
  if (!found) return std::move(found).error();
  const auto* array = (*found)->if_array();
  if (!array) return fail(invalid_args(invoke.command, "paths", expected_type("a sequence")));
  std::vector<std::string> paths;
  for (const auto& p : *array) {
    // One element of another type refuses the whole call; an empty array passes and gives an empty
    // list.
    if (!p.is_string())
      return fail(invalid_args(invoke.command, "paths", expected_type("a string")));
    paths.emplace_back(p.get_string());
  }
  return paths;
}

Result<std::string> label_arg(const bridge::Invoke& invoke, std::string_view own_label) {
  auto found = bridge::optional_arg(invoke, "label");
  if (!found) return std::move(found).error();
  // Only an absent label falls back to the caller's own; an empty string is returned as given.
  if (!*found) return std::string(own_label);
  if (const auto* text = (*found)->if_string()) return std::string(*text);
  return fail(invalid_args(invoke.command, "label", expected_type("a string")));
}

}  // namespace zunelo::app
