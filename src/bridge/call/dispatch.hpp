#pragma once
// Dispatch of one page call, whichever path it came by: invoke key, authorisation, service
// lookup, handler. Every dispatched call is answered at most once; a call with a wrong key is
// never answered.

#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "bridge/acl/authorize.hpp"
#include "bridge/call/command_target.hpp"
#include "bridge/call/invoke.hpp"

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
};

// Adapts the shared authoriser; it must outlive the returned function.
AuthorizeFn authorize_with(const Authorizer& authorizer);

// Returns false when the call was dropped for a wrong key: `respond` is then destroyed
// without being called. Otherwise `respond` is called exactly once, now or later.
bool dispatch(const BridgeHost& host, CallRequest request, WebviewRef webview, Responder respond);

namespace detail {
// Byte-for-byte comparison whose time does not depend on where the texts differ.
bool keys_equal(std::string_view expected, std::string_view given);
// A responder that passes on only the first answer; later ones are ignored.
Responder answer_once(Responder respond);
}  // namespace detail

}  // namespace zunelo::bridge
