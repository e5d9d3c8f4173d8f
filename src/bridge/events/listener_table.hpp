#pragma once
// The host's record of page listeners: web view label -> event name -> listeners. One mutex
// guards it; ids come from one process-wide counter and are never reused.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/events/event_target.hpp"

namespace zunelo::bridge {

struct Listener {
  std::uint32_t id = 0;
  EventTarget target;
  // Registered by a document of the origin of the web view's top-level document. The host runs
  // its scripts in the top-level document only, so it can ask no other document about anything
  // (a sub-frame of another origin, say): such a listener is told nothing it could answer.
  bool top_origin = false;
};

// Which listeners an emission reaches.
struct EventFilter {
  enum class Kind { None, Target, Window };
  Kind kind = Kind::None;
  EventTarget target;  // Target: listeners matching it (Any listeners always)
  std::string label;   // Window: Any, or Window / WebviewWindow with this label

  static EventFilter none() { return {}; }
  static EventFilter to(EventTarget target) { return {Kind::Target, std::move(target), {}}; }
  static EventFilter window(std::string label) { return {Kind::Window, {}, std::move(label)}; }
  // Everything carrying the label: the filter of drag events.
  static EventFilter labelled(std::string label) {
    return to(EventTarget::any_label(std::move(label)));
  }
};

bool passes(const EventFilter& filter, const EventTarget& listener);

std::uint32_t next_event_id();

class ListenerTable {
 public:
  using Visit =
      std::function<void(const std::string& webview, const std::vector<std::uint32_t>& ids)>;

  void add(const std::string& webview, const std::string& event, Listener listener);
  // Drops the id from the event's set in every web view; empty sets go.
  void remove(std::string_view event, std::uint32_t id);
  // Drops every listener of the web view: the document that registered them is gone.
  void drop_webview(std::string_view webview);
  // For every web view with an entry for `event`: the ids passing the filter (maybe none).
  // `visit` runs under the lock, so what it queues keeps the table's order.
  void for_each_listening(std::string_view event, const EventFilter& filter,
                          const Visit& visit) const;
  // Per web view, the ids of the listeners of `event` that satisfy `test`; web views with none
  // are left out.
  std::map<std::string, std::vector<std::uint32_t>> ids_with(
      std::string_view event, const std::function<bool(const Listener&)>& test) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::map<std::string, std::vector<Listener>, std::less<>>, std::less<>>
      webviews_;
};

}  // namespace zunelo::bridge
