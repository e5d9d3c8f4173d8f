/*
 * Takes a page call through its checks to a service's handler and sees that handler failures
 * become answers. dispatch first lets check_call read the request, then moves request and web view
 * into run_call. The CheckedCall between them carries either the refusal or the command with its
 * target, so the second step repeats no lookup.
 */
#include "bridge/call/dispatch.hpp"

#include <atomic>
#include <exception>
#include <memory>

#include "bridge/acl/origin.hpp"
#include "bridge/call/refusals.hpp"
#include "bridge/command_name.hpp"

namespace zunelo::bridge {

namespace detail {

// Differences are gathered over the whole length and looked at only at the end, so an early
// mismatch takes as long as a late one.
bool keys_equal(std::string_view expected, std::string_view given) {
  if (expected.size() != given.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    diff |= static_cast<unsigned char>(expected[i] ^ given[i]);
  }
  return diff == 0;
}

// The state is shared because std::function copies its callable: every copy of the returned
// responder must see the same flag.
Responder answer_once(Responder respond) {
  struct State {
    std::atomic<bool> answered{false};
    Responder respond;
  };
  auto state = std::make_shared<State>();
  state->respond = std::move(respond);
  return [state](InvokeResponse response) {
    // The exchange tests and sets in one step, so when two threads answer at once only one goes
    // on. That one alone touches the stored responder, which therefore needs no lock.
    if (state->answered.exchange(true)) return;
    // Release the inner responder after use: it may hold the engine's pending request.
    Responder respond = std::move(state->respond);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly.
    state->respond = nullptr;
    if (respond) respond(std::move(response));
  };
}

}  // namespace detail

namespace {

// Nothing means that no service has the group; false means the service exists but lacks the
// command. The finder is captured by reference, so the lookup must not outlive it.
ServiceLookup service_lookup(const ServiceFinder& find_service) {
  return [&find_service](std::string_view group, std::string_view command) -> std::optional<bool> {
    if (!find_service) return std::nullopt;
    auto target = find_service(group);
    if (!target) return std::nullopt;
    return target->handles && target->handles(command);
  };
}

CheckedCall refused(std::string_view text) {
  CheckedCall checked;
  checked.verdict = CheckedCall::Verdict::Refused;
  checked.refusal = InvokeResponse::error(text);
  return checked;
}

}  // namespace

AuthorizeFn authorize_with(const Authorizer& authorizer) {
  return [&authorizer](const CallFacts& call, const ServiceLookup& services) {
    return authorizer.check(call, services);
  };
}

CheckedCall check_call(const BridgeHost& host, const CallRequest& request,
                       const WebviewRef& webview) {
  // The key comes first, so a wrong one learns nothing about commands or services. The default
  // verdict is Dropped, which is what the empty result returns.
  if (!detail::keys_equal(host.invoke_key, request.invoke_key)) return {};
  const CommandName name = split_command_name(request.command);
  Authorized authorized;
  if (outside_capability_table(request.command)) {
    // Its handler decides from what the host gave this page.
    authorized = Authorized{true, std::string(name.group), std::string(name.command), {}};
  } else {
    // Without an authorisation step the call is refused, not let through.
    if (!host.authorize) return refused(refusal::not_allowed(request.command));
    const CallFacts facts{request.command, webview.window_label, webview.webview_label,
                          request.page_url};
    auto checked = host.authorize(facts, service_lookup(host.find_service));
    if (!checked) return refused(checked.error().message);
    authorized = std::move(checked).value();
  }

  // No app commands are registered.
  if (!authorized.is_plugin) return refused(refusal::command_not_found(request.command));
  std::optional<CommandTarget> target;
  if (host.find_service) target = host.find_service(authorized.group);
  if (!target || !target->handle) return refused(refusal::plugin_not_found(authorized.group));
  // Asked for both branches, because a call outside the capability table gets here without its
  // service having been consulted.
  if (!target->handles || !target->handles(authorized.command)) {
    return refused(refusal::command_not_found(authorized.command));
  }
  CheckedCall checked;
  checked.verdict = CheckedCall::Verdict::Handled;
  checked.command = std::move(authorized.command);
  checked.acl = std::move(authorized.entries);
  checked.target = std::move(*target);
  return checked;
}

void note_dropped(const BridgeHost& host) {
  if (host.mismatches) host.mismatches->note();
}

void run_call(CheckedCall checked, CallRequest request, WebviewRef webview, Responder respond) {
  // Wrapped before anything can answer. The handler's copy and the one kept for the catch blocks
  // share a flag, so a handler that answers and then throws still gives one answer.
  respond = detail::answer_once(std::move(respond));
  if (checked.verdict != CheckedCall::Verdict::Handled) {
    respond(std::move(checked.refusal));
    return;
  }
  // Replaces whatever origin the caller had set, and must come before the web view is moved into
  // the Invoke.
  webview.origin = url_origin(request.page_url);
  // `respond` is copied while the rest is moved, since the catch blocks still need it.
  Invoke invoke{std::move(checked.command), std::move(request.body), std::move(request.headers),
                std::move(webview),         std::move(checked.acl),  respond};
  try {
    // Only exceptions thrown before the handler returns are caught; work it continues elsewhere
    // must report its own failures.
    checked.target.handle(std::move(invoke));
  } catch (const std::exception& e) {
    // A handler's failure answers its call and nothing more.
    respond(InvokeResponse::error(e.what()));
  } catch (...) {
    respond(InvokeResponse::error(refusal::handler_failed()));
  }
}

bool dispatch(const BridgeHost& host, CallRequest request, WebviewRef webview, Responder respond) {
  // Lends the request and web view without moving them, so they are still whole for run_call.
  CheckedCall checked = check_call(host, request, webview);
  if (checked.verdict == CheckedCall::Verdict::Dropped) {
    note_dropped(host);
    return false;
  }
  run_call(std::move(checked), std::move(request), std::move(webview), std::move(respond));
  return true;
}

}  // namespace zunelo::bridge
