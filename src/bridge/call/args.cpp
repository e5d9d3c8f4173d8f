/*
 * Finds a named argument in a call's payload and gives failures one uniform error text. Required
 * and optional access share one lookup, and the integer decoder builds on the required one. The
 * pointers handed out lead into the Invoke's own body, so they are usable only while that body
 * stays alive and unchanged.
 */
#include "bridge/call/args.hpp"

#include <fmt/format.h>

#include "base/json_decode.hpp"

namespace zunelo::bridge {
namespace {

Result<const boost::json::value*> lookup(const Invoke& invoke, std::string_view key,
                                         bool required) {
  // A bytes payload is refused even for an optional argument.
  if (std::holds_alternative<Bytes>(invoke.body)) {
    return arg_error(invoke.command, key,
                     fmt::format("command {} expected a value for key {} but the IPC call used a "
                                 "bytes payload",
                                 invoke.command, key));
  }
  const auto& json = std::get<boost::json::value>(invoke.body);
  const boost::json::value* found = nullptr;
  // For a payload that is not an object, found stays null and the key counts as missing.
  if (const auto* object = json.if_object()) found = object->if_contains(key);
  // A required argument may be JSON null: it is returned as found and left to the caller to judge.
  if (found && (required || !found->is_null())) return found;
  if (!required) return static_cast<const boost::json::value*>(nullptr);
  return arg_error(invoke.command, key,
                   fmt::format("command {} missing required key {}", invoke.command, key));
}

}  // namespace

Error arg_error(std::string_view command, std::string_view key, std::string_view reason) {
  return fail("invalid args `{}` for command `{}`: {}", key, command, reason);
}

Result<const boost::json::value*> required_arg(const Invoke& invoke, std::string_view key) {
  return lookup(invoke, key, true);
}

Result<const boost::json::value*> optional_arg(const Invoke& invoke, std::string_view key) {
  return lookup(invoke, key, false);
}

Result<std::uint32_t> u32_arg(const Invoke& invoke, std::string_view key) {
  auto found = required_arg(invoke, key);
  if (!found) return std::move(found).error();
  auto n = u32_value(**found);
  if (!n) return arg_error(invoke.command, key, n.error().message);
  return n;
}

}  // namespace zunelo::bridge
