#pragma once
// Dispatch of one page call, whichever path it came by: invoke key, authorisation, service
// lookup, handler. Every dispatched call is answered at most once; a call with a wrong key is
// never answered.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "bridge/acl/authorize.hpp"
#include "bridge/call/command_target.hpp"
#include "bridge/call/invoke.hpp"
#include "bridge/call/mismatch_log.hpp"

namespace zunelo::bridge {

// A call as the transport parsed it, before anything was checked.
struct CallRequest {
  std::string command;   // full command name
  std::string page_url;  // Origin header, or the URL of the posting frame
  Body body;
  Headers headers;
  std::string invoke_key;  // as the page sent it
};

// The authorisation step: the refusal text, or what was authorised.
using AuthorizeFn = std::function<Result<Authorized>(const CallFacts&, const ServiceLookup&)>;

struct BridgeHost {
  std::string invoke_key;
  AuthorizeFn authorize;
  ServiceFinder find_service;
  std::shared_ptr<MismatchLog> mismatches = std::make_shared<MismatchLog>();
};

// Adapts the shared authoriser; it must outlive the returned function.
AuthorizeFn authorize_with(const Authorizer& authorizer);

// What the checks before a handler make of a call: dropped for a wrong key, refused (with the
// answer), or bound for a service's handler. Nothing here reads the call's body, so a call
// that is dropped or refused never needs its arguments decoded.
struct CheckedCall {
  enum class Verdict { Dropped, Refused, Handled };
  Verdict verdict = Verdict::Dropped;
  InvokeResponse refusal;  // Refused
  std::string command;     // Handled: the command part the service receives
  std::vector<CommandEntry> acl;
  CommandTarget target;
};

// The key, the authorisation and the service lookup, in that order. Writes nothing: whoever
// drops a call notes it with note_dropped.
CheckedCall check_call(const BridgeHost& host, const CallRequest& request,
                       const WebviewRef& webview);

// The line on standard error for a call dropped for its key (one per run of them).
void note_dropped(const BridgeHost& host);

// Answers a call that check_call did not drop: its refusal, or its handler's answer. `respond`
// is called exactly once, now or later.
void run_call(CheckedCall checked, CallRequest request, WebviewRef webview, Responder respond);

// check_call, then run_call. Returns false when the call was dropped for a wrong key:
// `respond` is then destroyed without being called.
bool dispatch(const BridgeHost& host, CallRequest request, WebviewRef webview, Responder respond);

namespace detail {
// Byte-for-byte comparison whose time does not depend on where the texts differ.
bool keys_equal(std::string_view expected, std::string_view given);
// A responder that passes on only the first answer; later ones are ignored.
Responder answer_once(Responder respond);
}  // namespace detail

}  // namespace zunelo::bridge
