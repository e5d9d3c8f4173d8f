/*
 * Takes an event to each web view the listener table reports for it, with that web view's listener
 * ids gathered in one delivery. Host code enters through emit, which checks the name, serializes
 * the payload once for all web views and asks no close question.
 */
#include "bridge/events/event_bus.hpp"

#include <boost/json/serialize.hpp>

#include "bridge/events/event_name.hpp"
#include "bridge/events/event_scripts.hpp"
#include "bridge/names.hpp"

namespace zunelo::bridge {

void deliver(const EventBus& bus, std::string_view event, std::string_view payload_json,
             const EventFilter& filter,
             const std::map<std::string, CloseQuestion, std::less<>>& questions) {
  bus.listeners.for_each_listening(
      event, filter, [&](const std::string& webview, const std::vector<std::uint32_t>& ids) {
        auto found = questions.find(webview);
        const CloseQuestion* question = found == questions.end() ? nullptr : &found->second;
        // A false from apply means nothing was sent, so falling through to eval cannot deliver
        // twice.
        if (bus.apply && bus.apply(webview, names::kDeliveryFunction,
                                   delivery_arguments(event, payload_json, ids, question)))
          return;
        if (bus.eval) bus.eval(webview, delivery_script(event, payload_json, ids, question), {});
      });
}

Result<void> emit(const EventBus& bus, std::string_view event, const boost::json::value& payload,
                  const EventFilter& filter) {
  if (auto valid = check_host_event_name(event); !valid) return valid;
  deliver(bus, event, boost::json::serialize(payload), filter);
  return {};
}

}  // namespace zunelo::bridge
