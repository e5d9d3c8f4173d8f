#pragma once
// Who an event is for, or who a listener wants to hear from.

#include <boost/json/value.hpp>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace zunelo::bridge {

struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // only for the labelled kinds
  bool operator==(const EventTarget&) const = default;

  static EventTarget any() { return {Kind::Any, {}}; }
  static EventTarget any_label(std::string label) { return {Kind::AnyLabel, std::move(label)}; }
  static EventTarget window(std::string label) { return {Kind::Window, std::move(label)}; }
  static EventTarget webview(std::string label) { return {Kind::Webview, std::move(label)}; }
  static EventTarget webview_window(std::string label) {
    return {Kind::WebviewWindow, std::move(label)};
  }
};

// Decodes {kind, label}; the error is the reason text for argument decoding.
Result<EventTarget> event_target_from_json(const boost::json::value& value);
boost::json::value to_json(const EventTarget& target);

// Whether two targets name the same thing (symmetric).
bool targets_match(const EventTarget& a, const EventTarget& b);

}  // namespace zunelo::bridge
