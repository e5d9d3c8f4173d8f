#include "bridge/transport/channel.hpp"

#include <fmt/format.h>

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include "bridge/call/args.hpp"
#include "bridge/call/refusals.hpp"
#include "bridge/names.hpp"
#include "bridge/transport/callback_script.hpp"
#include "bridge/transport/header_fields.hpp"

namespace zunelo::bridge {
namespace {

constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// The inline value for script, or nothing when the payload must be parked.
std::optional<std::string> inline_value(const ChannelPayload& payload) {
  if (payload.kind == ChannelPayload::Kind::Bytes) {
    // The two limits differ at the edge: 1023 raw bytes go inline and 1024 are parked, while JSON
    // of 8191 bytes still goes inline and 8192 are parked. The size measured is that of the
    // payload, not of the longer script made from it.
    if (payload.data.size() >= kInlineBytesLimit) return std::nullopt;
    return fmt::format("new Uint8Array({}).buffer", byte_array_json(payload.data));
  }
  if (payload.data.size() > kInlineJsonLimit) return std::nullopt;
  return exact_json_value(payload.data);
}

// The page fetches the payload parked for `webview` and hands the response to `then_call`, a
// script expression over `response`.
std::string fetch_script(const WebviewRef& webview, ChannelPayload payload, ChannelDataStore& store,
                         std::string_view then_call) {
  // The owner is the web view and origin the script is meant for, so the fetch it makes must come
  // from that same document origin to get the payload.
  auto data_id =
      store.park(std::move(payload), PayloadOwner{webview.webview_label, webview.origin});
  if (!data_id) {
    // When parking fails, the page only logs the message; the callback is not run for this
    // payload. Serialising the message as JSON quotes and escapes it for the script.
    return fmt::format("console.error({})",
                       boost::json::serialize(boost::json::string(data_id.error().message)));
  }
  // The fetch is asynchronous, so this callback may run after that of a later message sent inline.
  // The index in the envelope still tells the page where the message belongs.
  return fmt::format(
      "window.{0}.invoke('{1}', null, {{ headers: {{ '{2}': '{3}' }} }})"
      ".then((response) => {4}).catch(console.error)",
      names::kBridge, names::kChannelFetchCommand, names::kChannelIdHeader, *data_id, then_call);
}

}  // namespace

// The store is kept as a plain pointer, so it must outlive the channel and its copies.
Channel make_channel(std::uint32_t callback, WebviewRef webview, ChannelDataStore& store) {
  return Channel{callback, std::move(webview), std::make_shared<std::atomic<std::uint32_t>>(0),
                 &store};
}

Result<Channel> parse_channel(const boost::json::value& value, WebviewRef webview,
                              ChannelDataStore& store) {
  std::string shown;
  if (const auto* text = value.if_string()) {
    std::string_view s = *text;
    if (s.starts_with(kChannelPrefix)) {
      if (auto id = parse_u32_decimal(s.substr(kChannelPrefix.size()))) {
        return make_channel(*id, std::move(webview), store);
      }
    }
    shown = std::string(s);
  } else {
    shown = boost::json::serialize(value);
  }
  return fail(refusal::bad_channel(shown));
}

Result<Channel> channel_arg(const Invoke& invoke, std::string_view key) {
  auto value = required_arg(invoke, key);
  if (!value) return std::move(value).error();
  auto channel = parse_channel(**value, invoke.webview);
  if (!channel) return fail(refusal::invalid_args(invoke.command, key, channel.error().message));
  return channel;
}

void channel_send(const Channel& channel, ChannelPayload payload) {
  // fetch_add returns the value before the increment, so the first message has index 0. Relaxed
  // order is enough, as the counter only has to give each sender a different number.
  const std::uint32_t index = channel.next_index->fetch_add(1, std::memory_order_relaxed);
  channel.webview.eval(detail::channel_message_script(channel.webview, channel.callback, index,
                                                      std::move(payload), *channel.store));
}

void channel_end(const Channel& channel) {
  // After three sends the marker carries 3, one past the last index. Call this after the last
  // send: a later message would take that same index.
  channel.webview.eval(detail::channel_end_script(channel.callback, channel.next_index->load()));
}

void deliver_result(const WebviewRef& webview, std::uint32_t callback, ChannelPayload payload,
                    ChannelDataStore& store) {
  webview.eval(detail::result_script(webview, callback, std::move(payload), store));
}

namespace detail {

std::string channel_message_script(const WebviewRef& webview, std::uint32_t callback,
                                   std::uint32_t index, ChannelPayload payload,
                                   ChannelDataStore& store) {
  // inline_value only reads the payload, so it is still whole when it is moved into the fetch
  // below.
  if (auto value = inline_value(payload)) {
    return run_callback_script(callback,
                               fmt::format("{{ message: {}, index: {} }}", *value, index));
  }
  // The name response is the parameter of the arrow function that fetch_script writes around this
  // call.
  return fetch_script(
      webview, std::move(payload), store,
      run_callback_script(callback, fmt::format("{{ message: response, index: {} }}", index)));
}

std::string channel_end_script(std::uint32_t callback, std::uint32_t count) {
  return run_callback_script(callback, fmt::format("{{ end: true, index: {} }}", count));
}

std::string result_script(const WebviewRef& webview, std::uint32_t callback, ChannelPayload payload,
                          ChannelDataStore& store) {
  if (auto value = inline_value(payload)) {
    return run_callback_script(callback, *value);
  }
  return fetch_script(webview, std::move(payload), store,
                      run_callback_script(callback, "response"));
}

}  // namespace detail
}  // namespace zunelo::bridge
