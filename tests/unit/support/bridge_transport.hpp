#pragma once
// Test doubles for the call transport: a web view that records evaluated scripts and a host
// whose authorisation and services are scripted by the test.

#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "bridge/call/dispatch.hpp"
#include "bridge/command_name.hpp"

namespace zunelo::bridge::testing {

inline constexpr const char* kTestKey = "0123456789abcdefghij";

// A JSON-text answer (a bare string literal would be ambiguous with a JSON value).
inline InvokeResponse ok_json(std::string text) {
  return InvokeResponse::json(std::move(text));
}

// The data id in a fetch script of a parked payload ("" when there is none), and the script
// with "{d}" in its place: ids are random.
inline std::pair<std::string, std::string> data_id_of(std::string script) {
  static const std::regex id("'([0-9a-f]{32})'");
  std::smatch found;
  if (!std::regex_search(script, found, id)) return {"", script};
  std::string data_id = found[1];
  return {data_id, script.replace(found.position(1), data_id.size(), "{d}")};
}

struct ScriptLog {
  std::mutex mutex;
  std::vector<std::string> scripts;

  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return scripts;
  }
};

inline WebviewRef recording_webview(std::shared_ptr<ScriptLog> log, std::string window = "main",
                                    std::string webview = "main") {
  return WebviewRef{std::move(window), std::move(webview), [log](std::string script) {
                      std::lock_guard lock(log->mutex);
                      log->scripts.push_back(std::move(script));
                    }};
}

// Authorises every call; what was asked is kept for inspection.
struct AllowAll {
  std::shared_ptr<std::vector<std::string>> asked = std::make_shared<std::vector<std::string>>();

  AuthorizeFn fn() const {
    return [asked = asked](const CallFacts& facts, const ServiceLookup&) -> Result<Authorized> {
      asked->push_back(std::string(facts.command));
      const CommandName name = split_command_name(facts.command);
      return Authorized{name.is_plugin,
                        std::string(name.group),
                        std::string(name.is_plugin ? name.command : facts.command),
                        {}};
    };
  }
};

// One service group whose handler is the test's.
inline ServiceFinder single_service(std::string group, std::function<void(Invoke)> handle) {
  return [group = std::move(group),
          handle = std::move(handle)](std::string_view asked) -> std::optional<CommandTarget> {
    if (asked != group) return std::nullopt;
    return CommandTarget{[](std::string_view command) { return command != "missing"; }, handle};
  };
}

}  // namespace zunelo::bridge::testing
