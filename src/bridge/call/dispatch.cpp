#include "bridge/call/dispatch.hpp"

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>

#include "bridge/acl/origin.hpp"
#include "bridge/command_name.hpp"

namespace zunelo::bridge {

namespace detail {

bool keys_equal(std::string_view expected, std::string_view given) {
  if (expected.size() != given.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    diff |= static_cast<unsigned char>(expected[i] ^ given[i]);
  }
  return diff == 0;
}

Responder answer_once(Responder respond) {
  struct State {
    std::atomic<bool> answered{false};
    Responder respond;
  };
  auto state = std::make_shared<State>();
  state->respond = std::move(respond);
  return [state](InvokeResponse response) {
    if (state->answered.exchange(true)) return;
    // Release the inner responder after use: it may hold the engine's pending request.
    Responder respond = std::move(state->respond);
    state->respond = nullptr;
    if (respond) respond(std::move(response));
  };
}

}  // namespace detail

namespace {

void report_key_mismatch() {
  // Neither key appears here: the page's guess is no business of a log reader either.
  std::fputs("zunelo: a page call carried an invoke key that did not match; call dropped\n",
             stderr);
}

ServiceLookup service_lookup(const ServiceFinder& find_service) {
  return [&find_service](std::string_view group, std::string_view command) -> std::optional<bool> {
    if (!find_service) return std::nullopt;
    auto target = find_service(group);
    if (!target) return std::nullopt;
    return target->handles && target->handles(command);
  };
}

}  // namespace

AuthorizeFn authorize_with(const Authorizer& authorizer) {
  return [&authorizer](const CallFacts& call, const ServiceLookup& services) {
    return authorizer.check(call, services);
  };
}

bool dispatch(const BridgeHost& host, CallRequest request, WebviewRef webview, Responder respond) {
  if (!detail::keys_equal(host.invoke_key, request.invoke_key)) {
    report_key_mismatch();
    return false;
  }
  respond = detail::answer_once(std::move(respond));
  webview.origin = url_origin(request.page_url);

  const CommandName name = split_command_name(request.command);
  Authorized authorized;
  if (outside_capability_table(request.command)) {
    // Its handler decides from what the host gave this page.
    authorized = Authorized{true, std::string(name.group), std::string(name.command), {}};
  } else {
    if (!host.authorize) {
      respond(InvokeResponse::error("Command " + request.command + " not allowed by ACL"));
      return true;
    }
    const CallFacts facts{request.command, webview.window_label, webview.webview_label,
                          request.page_url};
    auto checked = host.authorize(facts, service_lookup(host.find_service));
    if (!checked) {
      respond(InvokeResponse::error(checked.error().message));
      return true;
    }
    authorized = std::move(checked).value();
  }

  if (!authorized.is_plugin) {
    // No app commands are registered.
    respond(InvokeResponse::error("Command " + request.command + " not found"));
    return true;
  }
  std::optional<CommandTarget> target;
  if (host.find_service) target = host.find_service(authorized.group);
  if (!target || !target->handle) {
    respond(InvokeResponse::error("plugin " + authorized.group + " not found"));
    return true;
  }
  if (!target->handles || !target->handles(authorized.command)) {
    respond(InvokeResponse::error("Command " + authorized.command + " not found"));
    return true;
  }

  Invoke invoke{std::move(authorized.command), std::move(request.body),
                std::move(request.headers),    std::move(webview),
                std::move(authorized.entries), respond};
  try {
    target->handle(std::move(invoke));
  } catch (const std::exception& e) {
    // A handler's failure answers its call and nothing more.
    respond(InvokeResponse::error(e.what()));
  } catch (...) {
    respond(InvokeResponse::error("command handler failed"));
  }
  return true;
}

}  // namespace zunelo::bridge
