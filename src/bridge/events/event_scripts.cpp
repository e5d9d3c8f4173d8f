/*
 * Writes the JavaScript and JSON that carry listener records and event deliveries into a page.
 * Registration stores a record under event name and id; a delivery then passes the event, the ids
 * and perhaps a close question to the page's delivery function. delivery_script and
 * delivery_arguments must keep the same argument order and member names, since the same function
 * receives both.
 */
#include "bridge/events/event_scripts.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <boost/json.hpp>

#include "bridge/names.hpp"
#include "bridge/page/js_text.hpp"
#include "bridge/transport/callback_script.hpp"

namespace zunelo::bridge {

std::string registration_script(std::string_view event, const EventTarget& target,
                                std::uint32_t handler, std::uint32_t id) {
  // Prototype-free objects and own-property checks keep an event called "toString" or "__proto__"
  // an ordinary key. Records are configurable so that they can be deleted later, while the
  // registry and its event entries are not. The registry name goes between single quotes
  // unescaped, so it must contain no quote or backslash.
  return fmt::format(
      "(function () {{ const own = (o, k) => Object.prototype.hasOwnProperty.call(o, k); "
      "if (!own(window, '{registry}')) Object.defineProperty(window, '{registry}', "
      "{{ value: Object.create(null) }}); "
      "const registry = window['{registry}']; const name = {name}; "
      "if (!own(registry, name)) Object.defineProperty(registry, name, "
      "{{ value: Object.create(null) }}); "
      "Object.defineProperty(registry[name], {id}, "
      "{{ value: {{ target: {target}, handlerId: {handler} }}, configurable: true }}); }})()",
      fmt::arg("registry", names::kListenerRegistry), fmt::arg("name", js_string_literal(event)),
      fmt::arg("id", id), fmt::arg("target", boost::json::serialize(to_json(target))),
      fmt::arg("handler", handler));
}

std::string delivery_script(std::string_view event, std::string_view payload_json,
                            const std::vector<std::uint32_t>& ids, const CloseQuestion* question) {
  // Starts with a comma because it follows the ids as a third argument; without a question the
  // function gets just two.
  const std::string asked =
      question ? fmt::format(", {{token: {}, holders: [{}]}}", js_string_literal(question->token),
                             fmt::join(question->holders, ","))
               : std::string();
  // The ids as JSON text too: an engine reads a long list of numbers far faster as JSON than
  // as an array literal, which it compiles element by element.
  return fmt::format(
      "(function () {{ const fn = window['{}']; fn && fn({{event: {}, payload: {}}}, {}{}) }})()",
      names::kDeliveryFunction, js_string_literal(event), exact_json_value(payload_json),
      exact_json_value(fmt::format("[{}]", fmt::join(ids, ","))), asked);
}

std::string delivery_arguments(std::string_view event, std::string_view payload_json,
                               const std::vector<std::uint32_t>& ids,
                               const CloseQuestion* question) {
  // Quotes and escapes a value as a JSON string; the payload is already JSON and goes in
  // untouched.
  const auto text = [](std::string_view value) {
    return boost::json::serialize(boost::json::string_view(value.data(), value.size()));
  };
  // The outer array is left open for the question: event "saved", payload null and ids 3 and 8
  // give [{"event":"saved","payload":null},[3,8] and the last bracket follows below.
  std::string out = fmt::format(R"([{{"event":{},"payload":{}}},[{}])", text(event), payload_json,
                                fmt::join(ids, ","));
  if (question) {
    out += fmt::format(R"(,{{"token":{},"holders":[{}]}})", text(question->token),
                       fmt::join(question->holders, ","));
  }
  out += ']';
  return out;
}

}  // namespace zunelo::bridge
