#pragma once
// Channels: a page callback that a handler calls many times, in order. Small messages are
// evaluated inline; large ones are parked and the page fetches them over the call endpoint.

#include <atomic>
#include <boost/json/value.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "bridge/call/invoke.hpp"
#include "bridge/transport/channel_store.hpp"

namespace zunelo::bridge {

// Raw messages shorter than this go inline as a Uint8Array.
inline constexpr std::size_t kInlineBytesLimit = 1024;
// JSON messages of at most this many bytes go inline.
inline constexpr std::size_t kInlineJsonLimit = 8191;

// A page callback bound to the web view that passed it. Copies share the message counter.
struct Channel {
  std::uint32_t callback = 0;
  WebviewRef webview;
  std::shared_ptr<std::atomic<std::uint32_t>> next_index;
  ChannelDataStore* store = nullptr;
};

Channel make_channel(std::uint32_t callback, WebviewRef webview,
                     ChannelDataStore& store = channel_data_store());

// "__CHANNEL__:{id}" → a channel bound to `webview`; anything else is refused with
// refusal::bad_channel.
Result<Channel> parse_channel(const boost::json::value& value, WebviewRef webview,
                              ChannelDataStore& store = channel_data_store());
// The channel argument `key` of a call, refused in the argument-decoding form.
Result<Channel> channel_arg(const Invoke& invoke, std::string_view key);

// Sends one message; the index is taken atomically, so senders on several threads are fine.
void channel_send(const Channel& channel, ChannelPayload payload);
// End marker carrying the number of messages sent.
void channel_end(const Channel& channel);

// Delivers one call result to success callback `callback` with the channel thresholds but
// without the message envelope (the fallback path's result channel).
void deliver_result(const WebviewRef& webview, std::uint32_t callback, ChannelPayload payload,
                    ChannelDataStore& store = channel_data_store());

namespace detail {
// Large payloads are parked for the web view and document origin of `webview`.
std::string channel_message_script(const WebviewRef& webview, std::uint32_t callback,
                                   std::uint32_t index, ChannelPayload payload,
                                   ChannelDataStore& store);
std::string channel_end_script(std::uint32_t callback, std::uint32_t count);
std::string result_script(const WebviewRef& webview, std::uint32_t callback, ChannelPayload payload,
                          ChannelDataStore& store);
}  // namespace detail

}  // namespace zunelo::bridge
