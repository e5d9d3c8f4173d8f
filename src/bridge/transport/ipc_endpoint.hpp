#pragma once
// The call endpoint: the custom scheme `ipc` that the transport script POSTs calls to. Pages
// reach it as ipc://localhost/<command> or http://ipc.localhost/<command> depending on the
// engine; only the path matters here.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "bridge/call/dispatch.hpp"
#include "bridge/call/invoke.hpp"
#include "bridge/transport/call_order.hpp"
#include "platform/scheme.hpp"

namespace zunelo::bridge {

// Serves the endpoint's requests, on the loop thread. Without an offload every call is decoded
// and dispatched at once, in the caller.
class IpcEndpoint {
 public:
  explicit IpcEndpoint(const BridgeHost& host, Offload offload = {});

  // Serves one request. `webview` is empty when the calling web view is gone. The responder
  // is called once, possibly later from another thread; a call with a wrong key gets an empty
  // 204 answer, which the transport takes for no answer at all.
  void handle(platform::SchemeRequest request, std::optional<WebviewRef> webview,
              platform::SchemeResponder respond);
  // What a request gets before its body is read, or nothing when the body is needed: the
  // answers of handle() that the method and headers decide, and a call with a wrong key let
  // go unread.
  std::optional<platform::SchemeResponse> screen(const platform::SchemeRequest& head,
                                                 const std::optional<WebviewRef>& webview) const;

 private:
  const BridgeHost& host_;
  Offload offload_;
  std::shared_ptr<CallOrder> order_ = std::make_shared<CallOrder>();
};

// One request, served at once without an offload.
void handle_ipc_request(const BridgeHost& host, platform::SchemeRequest request,
                        std::optional<WebviewRef> webview, platform::SchemeResponder respond);

namespace detail {

struct IpcCall {
  CallRequest request;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
};

enum class BodyKind { Json, Bytes };

// The POST checks in their fixed order, the body's last: its kind and its length, without
// decoding it. The first failure's text is the 500 body. The call's body is left empty.
Result<std::pair<IpcCall, BodyKind>> parse_ipc_head(const platform::SchemeRequest& request);

// The body as its kind says, or the JSON parser's message.
Result<Body> decode_ipc_body(BodyKind kind, std::string body);

// Every POST check in order; the first failure's text is the 500 body.
Result<IpcCall> parse_ipc_request(const platform::SchemeRequest& request);

// The command name: the URL path without its leading "/", percent-decoded, invalid UTF-8
// replaced by U+FFFD.
std::string command_from_url(std::string_view url);

// A 200 answer for a dispatched call.
platform::SchemeResponse ipc_response(InvokeResponse response);

// The answer to a call dropped for its key: 204, no body, no response-status header.
platform::SchemeResponse dropped_response();

}  // namespace detail
}  // namespace zunelo::bridge
