#pragma once
// One page call to a command group, as the dispatch hands it over: the answer once the calls
// the group posted to the main loop have run.

#include <boost/json/parse.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/service.hpp"
#include "support/fake_backend.hpp"

namespace zunelo::testing {

inline bridge::InvokeResponse call_group(const app::Service& group, FakeBackend& backend,
                                         std::string command, std::string_view payload,
                                         const std::string& from = "main") {
  std::optional<bridge::InvokeResponse> answer;
  bridge::Invoke invoke;
  invoke.command = std::move(command);
  invoke.body = boost::json::parse(payload);
  invoke.webview = {from, from, nullptr};
  invoke.respond = [&answer](bridge::InvokeResponse r) { answer = std::move(r); };
  if (!group.handles(invoke.command)) return bridge::InvokeResponse::error("not handled");
  group.handle(std::move(invoke));
  backend.run_posted();
  return answer ? *answer : bridge::InvokeResponse::error("no answer");
}

}  // namespace zunelo::testing
