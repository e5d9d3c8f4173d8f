#pragma once
// The fallback path: a page that cannot reach the call endpoint sends each call as one JSON
// text over the browser's message channel, and results come back as evaluated callback calls.

#include <boost/json/value.hpp>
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
#include "bridge/transport/channel_store.hpp"

namespace zunelo::bridge {

struct FallbackMessage {
  std::string command;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  Body payload;  // raw bytes when options.rawPayload is true
  Headers headers;
  bool custom_protocol_ipc_blocked = false;
  std::string invoke_key;
};

// Object form {cmd, callback, error, payload, options?, <key field>} or the same six values as
// an array in that order. Header entries must be valid names and values
// (refusal::invalid_header). With options.rawPayload true the payload is an array of byte values
// that the command receives as raw bytes, as it would from the call endpoint.
Result<FallbackMessage> parse_fallback_message(std::string_view text);

// Handles one message posted by the document at `frame_url`, at once. Ignored when `webview`
// is gone. The answer (and a parse failure's console line) goes through `reply`, which runs a
// script in the posting document, when given; otherwise it is evaluated in the web view. A
// message dropped for its key is answered with an empty script through `reply` (never
// evaluated), so that the engine side lets go of the message.
void handle_fallback_message(const BridgeHost& host, std::string_view frame_url,
                             std::string_view text, std::optional<WebviewRef> webview,
                             const std::function<void(std::string script)>& reply = {});

// Serves the message channel on the loop thread: a message longer than kMaxCallBody is
// refused unread (a console line in the posting document), long ones are parsed off the loop
// thread, and the calls of one document keep their order. Without an offload every message is
// handled at once, in the caller.
class FallbackChannel {
 public:
  explicit FallbackChannel(const BridgeHost& host, Offload offload = {});

  void handle(std::string frame_url, std::string text, std::optional<WebviewRef> webview,
              std::function<void(std::string script)> reply = {});

 private:
  const BridgeHost& host_;
  Offload offload_;
  std::shared_ptr<CallOrder> order_ = std::make_shared<CallOrder>();
};

namespace detail {
// "console.error(\"JSON error: ...\")"
std::string json_error_script(std::string_view message);
// The console line for a message longer than kMaxCallBody.
std::string too_long_script();
// Evaluates the answer as a callback call. Channels (parked payloads) are used only when
// `may_use_channel`.
Responder fallback_responder(WebviewRef webview, std::uint32_t callback, std::uint32_t error,
                             bool may_use_channel, ChannelDataStore& store);
}  // namespace detail

}  // namespace zunelo::bridge
