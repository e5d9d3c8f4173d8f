#pragma once
// What one page call looks like to the host once it has been parsed, whichever path it came
// by, and how it is answered.

#include <boost/json/value.hpp>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "bridge/acl/capability_types.hpp"
#include "platform/scheme.hpp"

namespace zunelo::bridge {

using Headers = platform::Headers;

// Raw bytes of a call made with an octet-stream body.
struct Bytes {
  std::string data;
  bool operator==(const Bytes&) const = default;
};
using Body = std::variant<boost::json::value, Bytes>;

// Exactly one per dispatched call: ok with JSON text, ok with raw bytes, or an error whose
// value is JSON text (refusals are JSON strings).
struct InvokeResponse {
  enum class Kind { Json, Bytes, Error };
  Kind kind = Kind::Json;
  std::string data;  // JSON text for Json and Error, raw bytes for Bytes

  static InvokeResponse json(std::string json_text) { return {Kind::Json, std::move(json_text)}; }
  static InvokeResponse json(const char* json_text) { return json(std::string(json_text)); }
  static InvokeResponse json(const boost::json::value& value);
  static InvokeResponse bytes(std::string raw) { return {Kind::Bytes, std::move(raw)}; }
  // An error value that is a JSON string holding `message`.
  static InvokeResponse error(std::string_view message);
  static InvokeResponse error_json(std::string json_text) {
    return {Kind::Error, std::move(json_text)};
  }
  bool operator==(const InvokeResponse&) const = default;
};

// Called at most once, from any thread.
using Responder = std::function<void(InvokeResponse)>;

// The web view a call came from, as the bridge may use it. `eval` may be called from any
// thread; scripts run in the top-level document in the order they were queued.
struct WebviewRef {
  std::string window_label;
  std::string webview_label;
  std::function<void(std::string script)> eval;
  // url_origin of the document that made the call; the dispatch sets it.
  std::string origin = {};
};

// A call as a command handler receives it, after the key and the authorisation passed.
struct Invoke {
  std::string command;  // the command part for services ("notify"); the full name otherwise
  Body body;
  Headers headers;
  WebviewRef webview;
  std::vector<CommandEntry> acl;  // matching capability entries, in table order
  Responder respond;
};

}  // namespace zunelo::bridge
