#include "bridge/events/event_commands.hpp"

#include <boost/json.hpp>
#include <limits>
#include <map>

#include "bridge/call/args.hpp"
#include "bridge/events/event_name.hpp"
#include "bridge/events/event_scripts.hpp"

namespace zunelo::bridge {
namespace detail {

Result<std::string> event_arg(const Invoke& invoke) {
  auto value = required_arg(invoke, "event");
  if (!value) return std::move(value).error();
  const auto* text = (*value)->if_string();
  if (!text) return arg_error(invoke.command, "event", "invalid type: expected a string");
  if (!is_valid_event_name(*text)) return event_name_arg_error(invoke.command);
  return std::string(*text);
}

Result<std::uint32_t> u32_arg(const Invoke& invoke, std::string_view key) {
  auto value = required_arg(invoke, key);
  if (!value) return std::move(value).error();
  const auto& v = **value;
  constexpr auto max = std::numeric_limits<std::uint32_t>::max();
  if (v.is_uint64() && v.get_uint64() <= max) return static_cast<std::uint32_t>(v.get_uint64());
  if (v.is_int64() && v.get_int64() >= 0 && v.get_int64() <= max)
    return static_cast<std::uint32_t>(v.get_int64());
  return arg_error(invoke.command, key,
                   fmt::format("invalid value: {}, expected u32", boost::json::serialize(v)));
}

Result<EventTarget> target_arg(const Invoke& invoke) {
  auto value = required_arg(invoke, "target");
  if (!value) return std::move(value).error();
  auto target = event_target_from_json(**value);
  if (!target) return arg_error(invoke.command, "target", target.error().message);
  return target;
}

// The payload as JSON text; absent means null.
Result<std::string> payload_arg(const Invoke& invoke) {
  auto value = optional_arg(invoke, "payload");
  if (!value) return std::move(value).error();
  return *value ? boost::json::serialize(**value) : std::string("null");
}

using Handler = std::function<Result<boost::json::value>(EventBus&, const Invoke&)>;

const std::map<std::string, Handler, std::less<>>& handlers() {
  static const std::map<std::string, Handler, std::less<>> table = {
      {"listen",
       [](EventBus& bus, const Invoke& invoke) -> Result<boost::json::value> {
         auto event = event_arg(invoke);
         if (!event) return std::move(event).error();
         auto target = target_arg(invoke);
         if (!target) return std::move(target).error();
         auto handler = u32_arg(invoke, "handler");
         if (!handler) return std::move(handler).error();
         const std::uint32_t id = next_event_id();
         // Queued before any delivery that can name the id, so the page knows it first.
         if (invoke.webview.eval)
           invoke.webview.eval(registration_script(*event, *target, *handler, id));
         bus.listeners.add(invoke.webview.webview_label, *event, Listener{id, *target});
         return boost::json::value(id);
       }},
      {"unlisten",
       [](EventBus& bus, const Invoke& invoke) -> Result<boost::json::value> {
         auto event = event_arg(invoke);
         if (!event) return std::move(event).error();
         auto id = u32_arg(invoke, "eventId");
         if (!id) return std::move(id).error();
         bus.listeners.remove(*event, *id);
         return boost::json::value(nullptr);
       }},
      {"emit",
       [](EventBus& bus, const Invoke& invoke) -> Result<boost::json::value> {
         auto event = event_arg(invoke);
         if (!event) return std::move(event).error();
         auto payload = payload_arg(invoke);
         if (!payload) return std::move(payload).error();
         deliver(bus, *event, *payload, EventFilter::none());
         return boost::json::value(nullptr);
       }},
      {"emit_to",
       [](EventBus& bus, const Invoke& invoke) -> Result<boost::json::value> {
         auto target = target_arg(invoke);
         if (!target) return std::move(target).error();
         auto event = event_arg(invoke);
         if (!event) return std::move(event).error();
         auto payload = payload_arg(invoke);
         if (!payload) return std::move(payload).error();
         deliver(bus, *event, *payload,
                 target->kind == EventTarget::Kind::Any ? EventFilter::none()
                                                        : EventFilter::to(*target));
         return boost::json::value(nullptr);
       }},
  };
  return table;
}

}  // namespace detail

CommandTarget event_commands(std::shared_ptr<EventBus> bus) {
  CommandTarget target;
  target.handles = [](std::string_view command) { return detail::handlers().contains(command); };
  target.handle = [bus](Invoke invoke) {
    auto it = detail::handlers().find(invoke.command);
    if (it == detail::handlers().end()) {
      invoke.respond(InvokeResponse::error("Command " + invoke.command + " not found"));
      return;
    }
    auto result = it->second(*bus, invoke);
    invoke.respond(result ? InvokeResponse::json(*result)
                          : InvokeResponse::error(result.error().message));
  };
  return target;
}

}  // namespace zunelo::bridge
