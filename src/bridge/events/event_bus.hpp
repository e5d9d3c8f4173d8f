#pragma once
// Emitting events to page listeners: the listener table plus a way to run a script in a web
// view by label. Emissions may come from any thread.

#include <boost/json/value.hpp>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "bridge/events/event_scripts.hpp"
#include "bridge/events/listener_table.hpp"

namespace zunelo::bridge {

struct EventBus {
  // Learns whether a script reached its web view: false when the web view was gone and the
  // script was dropped.
  using Queued = std::function<void(bool queued)>;

  ListenerTable listeners;
  // Origin (url_origin) of the top-level document a web view shows, as last committed; main
  // thread. Empty: the host knows of none.
  std::function<std::string(const std::string& webview)> document_origin;
  // Queues a script for the top-level document of a web view; keeps order; any thread.
  // `queued`, when given, is told once the script has been handed on or dropped, on the thread
  // that hands scripts on, before any script queued after this one is handed on.
  std::function<void(const std::string& webview, std::string script, Queued queued)> eval;
  // Where a web view has a quicker way to its page than a script: calls the global function
  // `function` of its top-level document with the elements of `arguments_json`, in order with
  // eval's scripts; any thread. False: it has none, and nothing was sent.
  std::function<bool(const std::string& webview, std::string_view function,
                     std::string arguments_json)>
      apply;
};

// Queues the delivery call in every web view with an entry for `event`; the name must
// already be valid. A web view named in `questions` is asked its question with the delivery.
void deliver(const EventBus& bus, std::string_view event, std::string_view payload_json,
             const EventFilter& filter,
             const std::map<std::string, CloseQuestion, std::less<>>& questions = {});

// An emission by host code: the name is checked first.
Result<void> emit(const EventBus& bus, std::string_view event, const boost::json::value& payload,
                  const EventFilter& filter = EventFilter::none());

}  // namespace zunelo::bridge
