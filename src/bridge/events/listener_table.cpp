/*
 * Keeps the listeners of each web view and picks the ids an emission reaches. The table's methods
 * hold one mutex while they touch the map, and the visit and test callbacks run under it, so these
 * must not call back into the table. passes judges a single listener and needs no lock.
 */
#include "bridge/events/listener_table.hpp"

#include <algorithm>
#include <atomic>

namespace zunelo::bridge {

bool passes(const EventFilter& filter, const EventTarget& listener) {
  using Kind = EventTarget::Kind;
  switch (filter.kind) {
    case EventFilter::Kind::None:
      return true;
    case EventFilter::Kind::Target:
      // Any is tested on both sides first, because targets_match pairs it only with another Any.
      return listener.kind == Kind::Any || filter.target.kind == Kind::Any ||
             targets_match(listener, filter.target);
    case EventFilter::Kind::Window:
      // Narrower than an AnyLabel target: a Webview "main" listener passes labelled("main") but
      // not window("main").
      return listener.kind == Kind::Any ||
             ((listener.kind == Kind::Window || listener.kind == Kind::WebviewWindow) &&
              listener.label == filter.label);
  }
  return false;
}

std::uint32_t next_event_id() {
  static std::atomic<std::uint32_t> counter{0};
  // Relaxed order is enough, as only the number itself must be distinct between threads. The first
  // id is 0, so 0 does not mean "no listener".
  return counter.fetch_add(1, std::memory_order_relaxed);
}

void ListenerTable::add(const std::string& webview, const std::string& event, Listener listener) {
  std::lock_guard lock(mutex_);
  // Creates missing levels of the map and appends, so ids are later listed in the order they were
  // added.
  webviews_[webview][event].push_back(std::move(listener));
}

void ListenerTable::remove(std::string_view event, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  for (auto& [label, events] : webviews_) {
    auto it = events.find(event);
    if (it == events.end()) continue;
    std::erase_if(it->second, [id](const Listener& l) { return l.id == id; });
    // An entry left empty would keep for_each_listening visiting this web view for the event.
    if (it->second.empty()) events.erase(it);
  }
}

void ListenerTable::drop_webview(std::string_view webview) {
  std::lock_guard lock(mutex_);
  if (auto it = webviews_.find(webview); it != webviews_.end()) webviews_.erase(it);
}

void ListenerTable::for_each_listening(std::string_view event, const EventFilter& filter,
                                       const Visit& visit) const {
  std::lock_guard lock(mutex_);
  for (const auto& [label, events] : webviews_) {
    auto it = events.find(event);
    if (it == events.end()) continue;
    std::vector<std::uint32_t> ids;
    for (const auto& listener : it->second)
      if (passes(filter, listener.target)) ids.push_back(listener.id);
    // Called even when the filter left no ids, unlike ids_with, which omits such web views.
    visit(label, ids);
  }
}

std::map<std::string, std::vector<std::uint32_t>> ListenerTable::ids_with(
    std::string_view event, const std::function<bool(const Listener&)>& test) const {
  std::map<std::string, std::vector<std::uint32_t>> found;
  std::lock_guard lock(mutex_);
  for (const auto& [label, events] : webviews_) {
    auto it = events.find(event);
    if (it == events.end()) continue;
    // found[label] is touched only on a hit, since operator[] would otherwise create an empty
    // list.
    for (const auto& listener : it->second)
      if (test(listener)) found[label].push_back(listener.id);
  }
  return found;
}

}  // namespace zunelo::bridge
