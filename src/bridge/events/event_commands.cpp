/*
 * Answers the page's event commands. event_commands looks the command up in one table of handlers;
 * each handler decodes its arguments, stops at the first bad one with a refusal, and then works on
 * the shared EventBus. unlisten, emit and emit_to answer before they return, while listen answers
 * from the callback it gives to eval. The callback and the returned target hold the bus by shared
 * pointer, so it outlives both.
 */
#include "bridge/events/event_commands.hpp"

#include <boost/json.hpp>
#include <limits>
#include <map>

#include "bridge/call/args.hpp"
#include "bridge/call/refusals.hpp"
#include "bridge/events/event_name.hpp"
#include "bridge/events/event_scripts.hpp"

namespace zunelo::bridge {
namespace detail {

// An error from required_arg is passed on unchanged; a wrong type or a bad name is wrapped with
// the command and the key. The name "a b" is refused with the bad_event_name text because of its
// space.
Result<std::string> event_arg(const Invoke& invoke) {
  auto value = required_arg(invoke, "event");
  if (!value) return std::move(value).error();
  const auto* text = (*value)->if_string();
  if (!text)
    return fail(refusal::invalid_args(invoke.command, "event", refusal::expected_type("a string")));
  if (!is_valid_event_name(*text))
    return fail(refusal::invalid_args(invoke.command, "event", refusal::bad_event_name()));
  return std::string(*text);
}

Result<EventTarget> target_arg(const Invoke& invoke) {
  auto value = required_arg(invoke, "target");
  if (!value) return std::move(value).error();
  auto target = event_target_from_json(**value);
  // The decoder returns only the reason, so the command and key are added here: kind "Tab" becomes
  // "invalid args `target` for command `emit_to`: unknown variant `Tab`, expected one of ...".
  if (!target) return fail(refusal::invalid_args(invoke.command, "target", target.error().message));
  return target;
}

Error unregistered(const std::string& webview) {
  return fail(refusal::listener_gone(webview));
}

// The payload as JSON text; absent means null.
Result<std::string> payload_arg(const Invoke& invoke) {
  auto value = optional_arg(invoke, "payload");
  if (!value) return std::move(value).error();
  // An explicit null and an absent payload both end up as the text "null", so listeners cannot
  // tell them apart.
  return *value ? boost::json::serialize(**value) : std::string("null");
}

using Handler = std::function<void(const std::shared_ptr<EventBus>&, Invoke)>;

void answer(const Responder& respond, const Result<boost::json::value>& result) {
  respond(result ? InvokeResponse::json(*result) : InvokeResponse::error(result.error().message));
}

// A command answered as soon as it has run.
Handler answered_now(Result<boost::json::value> (*run)(EventBus&, const Invoke&)) {
  // run is a plain function pointer, so the lambdas in the table must not capture; all they need
  // comes from the bus and the invoke.
  return [run](const std::shared_ptr<EventBus>& bus, const Invoke& invoke) {
    answer(invoke.respond, run(*bus, invoke));
  };
}

// Answered once the registration script has reached the page, or failed to: a listener whose
// record the page never got is not added.
void listen(const std::shared_ptr<EventBus>& bus, Invoke invoke) {
  auto event = event_arg(invoke);
  if (!event) return answer(invoke.respond, std::move(event).error());
  auto target = target_arg(invoke);
  if (!target) return answer(invoke.respond, std::move(target).error());
  auto handler = u32_arg(invoke, "handler");
  if (!handler) return answer(invoke.respond, std::move(handler).error());
  const std::string webview = invoke.webview.webview_label;
  if (!bus->eval) return answer(invoke.respond, unregistered(webview));
  const std::uint32_t id = next_event_id();
  // Built before the eval call, because the callback's captures move the event and the target
  // away.
  auto script = registration_script(*event, *target, *handler, id);
  // Added before any later script is handed on, so every delivery that can name the id
  // reaches the page after its record.
  bus->eval(webview, std::move(script),
            [bus, respond = std::move(invoke.respond), webview, event = std::move(*event),
             target = std::move(*target), id, origin = invoke.webview.origin](bool queued) {
              // Nothing has been added to the table yet, so there is nothing to undo; the id is
              // simply not used.
              if (!queued) return answer(respond, unregistered(webview));
              // Compared as the script is handed on: a document committed later drops the
              // listener with its web view's others.
              const bool top_origin = bus->document_origin && origin != "null" &&
                                      bus->document_origin(webview) == origin;
              // top_origin stays false when the bus cannot report document origins and for the
              // origin "null". That is how every opaque origin is spelled, so two unrelated
              // documents would otherwise compare equal.
              bus->listeners.add(webview, event, Listener{id, target, top_origin});
              // Answered after the add, so a page that unlistens as soon as it learns the id finds
              // the listener in the table.
              answer(respond, boost::json::value(id));
            });
}

const std::map<std::string, Handler, std::less<>>& handlers() {
  // Built on the first call and never changed afterwards, so lookups from several threads need no
  // lock. The transparent std::less<> lets a string_view be looked up without making a string.
  static const std::map<std::string, Handler, std::less<>> table = {
      {"listen", listen},
      {"unlisten",
       answered_now([](EventBus& bus, const Invoke& invoke) -> Result<boost::json::value> {
         auto event = event_arg(invoke);
         if (!event) return std::move(event).error();
         auto id = u32_arg(invoke, "eventId");
         if (!id) return std::move(id).error();
         // The page gets null whether or not the id was still listed for this event.
         bus.listeners.remove(*event, *id);
         return boost::json::value(nullptr);
       })},
      {"emit", answered_now([](EventBus& bus, const Invoke& invoke) -> Result<boost::json::value> {
         auto event = event_arg(invoke);
         if (!event) return std::move(event).error();
         auto payload = payload_arg(invoke);
         if (!payload) return std::move(payload).error();
         deliver(bus, *event, *payload, EventFilter::none());
         return boost::json::value(nullptr);
       })},
      {"emit_to",
       answered_now([](EventBus& bus, const Invoke& invoke) -> Result<boost::json::value> {
         // The target is decoded before the event, so when both are bad the refusal names the
         // target.
         auto target = target_arg(invoke);
         if (!target) return std::move(target).error();
         auto event = event_arg(invoke);
         if (!event) return std::move(event).error();
         auto payload = payload_arg(invoke);
         if (!payload) return std::move(payload).error();
         // A target of kind Any uses the same filter as emit and so reaches the same listeners. As
         // a filter target it would be a narrower choice, since targets_match pairs Any with Any
         // alone.
         deliver(bus, *event, *payload,
                 target->kind == EventTarget::Kind::Any ? EventFilter::none()
                                                        : EventFilter::to(*target));
         return boost::json::value(nullptr);
       })},
  };
  return table;
}

}  // namespace detail

CommandTarget event_commands(std::shared_ptr<EventBus> bus) {
  CommandTarget target;
  target.handles = [](std::string_view command) { return detail::handlers().contains(command); };
  target.handle = [bus](Invoke invoke) {
    auto it = detail::handlers().find(invoke.command);
    // Checked again although handles uses the same table, so that a call made without asking first
    // is refused instead of dereferencing end().
    if (it == detail::handlers().end()) {
      invoke.respond(InvokeResponse::error(refusal::command_not_found(invoke.command)));
      return;
    }
    it->second(bus, std::move(invoke));
  };
  return target;
}

}  // namespace zunelo::bridge
