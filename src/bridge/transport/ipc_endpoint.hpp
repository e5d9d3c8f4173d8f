#pragma once
// The call endpoint: the custom scheme `ipc` that the transport script POSTs calls to. Pages
// reach it as ipc://localhost/<command> or http://ipc.localhost/<command> depending on the
// engine; only the path matters here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "bridge/call/dispatch.hpp"
#include "bridge/call/invoke.hpp"
#include "platform/platform.hpp"

namespace zunelo::bridge {

// Serves one endpoint request. `webview` is empty when the calling web view is gone. The
// responder is called once, possibly later from another thread, or never for a wrong key.
void handle_ipc_request(const BridgeHost& host, const platform::SchemeRequest& request,
                        std::optional<WebviewRef> webview, platform::SchemeResponder respond);

namespace detail {

struct IpcCall {
  CallRequest request;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
};

// The POST checks in their fixed order; the first failure's text is the 500 body.
Result<IpcCall> parse_ipc_request(const platform::SchemeRequest& request);

// The command name: the URL path without its leading "/", percent-decoded, invalid UTF-8
// replaced by U+FFFD.
std::string command_from_url(std::string_view url);

// A 200 answer for a dispatched call.
platform::SchemeResponse ipc_response(InvokeResponse response);

}  // namespace detail
}  // namespace zunelo::bridge
