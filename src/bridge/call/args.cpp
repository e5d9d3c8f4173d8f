/*
 * Finds one named member of a call's JSON payload, or fails with a refusal naming the command and
 * key. Both pointer accessors share lookup and differ in how they treat absence; u32_arg decodes
 * what the required one finds. The pointers lead into the Invoke's body, so they last only as long
 * as it does.
 */
#include "bridge/call/args.hpp"

#include "base/json_decode.hpp"
#include "bridge/call/refusals.hpp"

namespace zunelo::bridge {
namespace {

Result<const boost::json::value*> lookup(const Invoke& invoke, std::string_view key,
                                         bool required) {
  // Raw bytes are refused even when the argument is optional.
  if (std::holds_alternative<Bytes>(invoke.body)) {
    return fail(
        refusal::invalid_args(invoke.command, key, refusal::bytes_payload(invoke.command, key)));
  }
  const auto& json = std::get<boost::json::value>(invoke.body);
  const boost::json::value* found = nullptr;
  if (const auto* object = json.if_object()) found = object->if_contains(key);
  // A required null counts as found and is left to the decoder. For an optional argument, null and
  // a non-object payload both end in nullptr.
  if (found && (required || !found->is_null())) return found;
  if (!required) return static_cast<const boost::json::value*>(nullptr);
  return fail(
      refusal::invalid_args(invoke.command, key, refusal::missing_key(invoke.command, key)));
}

}  // namespace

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
  if (!n) return fail(refusal::invalid_args(invoke.command, key, n.error().message));
  return n;
}

}  // namespace zunelo::bridge
