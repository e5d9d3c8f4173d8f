// The event group with page-made arguments: names, targets, handler and listener ids and
// payloads for listen, unlisten, emit and emit_to, on a bus that records the scripts it sends
// and whose web view "gone" drops them.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <string>
#include <vector>

#include "bridge/events/event_commands.hpp"
#include "bridge/events/event_name.hpp"
#include "bridge/events/event_target.hpp"
#include "bridge/transport/json_text.hpp"
#include "fuzz_support.hpp"

using namespace zunelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  static constexpr std::array<const char*, 5> kCommands = {"listen", "unlisten", "emit", "emit_to",
                                                           "other"};

  const std::string name = input.ConsumeRandomLengthString(64);
  const bool valid = bridge::is_valid_event_name(name);
  fuzz::expect(valid == bridge::check_host_event_name(name).has_value(),
               "host and page names follow one rule");

  auto bus = std::make_shared<bridge::EventBus>();
  std::size_t delivered = 0;
  // Web views whose label starts with "gone" drop what they are sent.
  bus->eval = [&](const std::string& webview, const std::string&,
                  const bridge::EventBus::Queued& queued) {
    const bool live = !webview.starts_with("gone");
    delivered += live ? 1 : 0;
    if (queued) queued(live);
  };
  const bridge::CommandTarget events = bridge::event_commands(bus);

  std::vector<std::string> names;  // every event name a call carried
  // A few calls in a row, so that listeners exist when events are emitted.
  for (int call = 0; call < 4 && input.remaining_bytes() > 0; ++call) {
    bridge::Invoke invoke;
    invoke.command = kCommands[input.ConsumeIntegralInRange<std::size_t>(0, kCommands.size() - 1)];
    auto payload = bridge::parse_json(input.ConsumeRandomLengthString(512));
    if (!payload) continue;
    if (auto target = bridge::event_target_from_json(*payload)) {
      fuzz::expect(bridge::targets_match(*target, *target), "a target matches itself");
      fuzz::expect(bridge::event_target_from_json(bridge::to_json(*target)).value() == *target,
                   "a target survives its JSON form");
    }
    if (const auto* object = payload->if_object())
      if (const auto* event = object->if_contains("event"); event && event->is_string())
        names.emplace_back(event->get_string());
    invoke.body = std::move(*payload);
    invoke.webview = fuzz::webview(std::make_shared<fuzz::Scripts>());
    if (input.ConsumeBool()) invoke.webview.webview_label = "gone";
    const bool gone = invoke.webview.webview_label == "gone";
    const bool listen = invoke.command == "listen";
    int answers = 0;
    bool refused = false;
    invoke.respond = [&](const bridge::InvokeResponse& r) {
      ++answers;
      refused = r.kind == bridge::InvokeResponse::Kind::Error;
    };
    if (events.handles(invoke.command)) events.handle(std::move(invoke));
    fuzz::expect(answers <= 1, "a call is answered at most once");
    fuzz::expect(!(listen && gone) || refused, "a web view that is gone gets no listener");
  }
  // Whatever was asked of it, the gone web view holds no listener.
  for (const auto& event : names) {
    bool listed = false;
    bus->listeners.for_each_listening(
        event, bridge::EventFilter::none(),
        [&](const std::string& webview, const auto&) { listed = listed || webview == "gone"; });
    fuzz::expect(!listed, "listeners of a gone web view are never added");
  }
  return 0;
}
