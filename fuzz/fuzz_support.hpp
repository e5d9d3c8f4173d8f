#pragma once
// Shared pieces of the fuzz targets: a failed expectation aborts so that libFuzzer keeps the
// input, and a host whose one service echoes what it was sent.

#include <boost/json/serialize.hpp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "bridge/call/dispatch.hpp"
#include "bridge/command_name.hpp"

namespace zunelo::fuzz {

inline constexpr const char* kKey = "0123456789abcdefghij";

inline void expect(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "expectation failed: %s\n", what);
  std::abort();
}

// Lets every call through, as the capability table would for an allowed command.
inline bridge::AuthorizeFn allow_all() {
  return [](const bridge::CallFacts& facts,
            const bridge::ServiceLookup&) -> Result<bridge::Authorized> {
    const bridge::CommandName name = bridge::split_command_name(facts.command);
    return bridge::Authorized{name.is_plugin,
                              std::string(name.group),
                              std::string(name.is_plugin ? name.command : facts.command),
                              {}};
  };
}

// Service "echo": "json" answers the payload, "bytes" raw bytes of it, "throw" throws, any
// other command an error naming it.
inline bridge::ServiceFinder echo_service() {
  return [](std::string_view group) -> std::optional<bridge::CommandTarget> {
    if (group != "echo") return std::nullopt;
    return bridge::CommandTarget{
        [](std::string_view command) { return command != "missing"; },
        [](bridge::Invoke invoke) {
          std::string text;
          if (const auto* bytes = std::get_if<bridge::Bytes>(&invoke.body)) {
            text = bytes->data;
          } else {
            text = boost::json::serialize(std::get<boost::json::value>(invoke.body));
          }
          if (invoke.command == "json") {
            invoke.respond(bridge::InvokeResponse::json(std::move(text)));
          } else if (invoke.command == "bytes") {
            invoke.respond(bridge::InvokeResponse::bytes(std::move(text)));
          } else if (invoke.command == "throw") {
            throw std::runtime_error(text);
          } else {
            invoke.respond(bridge::InvokeResponse::error(invoke.command));
          }
        }};
  };
}

// A web view that counts what is evaluated in it.
struct Scripts {
  std::vector<std::string> evaluated;
};

inline bridge::WebviewRef webview(std::shared_ptr<Scripts> scripts) {
  return bridge::WebviewRef{"main", "main", [scripts](std::string script) {
                              scripts->evaluated.push_back(std::move(script));
                            }};
}

}  // namespace zunelo::fuzz
