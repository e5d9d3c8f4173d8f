/*
 * Takes calls posted as JSON text and answers them with scripts run in the posting document.
 * FallbackChannel::handle refuses oversized text, then parses small messages in their turn and
 * hands the parsing of larger ones to offload_; both ways end in answer_message. That builds a
 * responder and dispatches the call, and the responder turns the response into a callback script
 * or passes it to deliver_result. Turns are kept per document through order_, so that a short
 * message does not overtake a longer one still being decoded.
 */
#include "bridge/transport/fallback.hpp"

#include <fmt/format.h>

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include "base/json_decode.hpp"
#include "bridge/acl/origin.hpp"
#include "bridge/call/refusals.hpp"
#include "bridge/names.hpp"
#include "bridge/transport/callback_script.hpp"
#include "bridge/transport/channel.hpp"
#include "bridge/transport/header_fields.hpp"
#include "bridge/transport/json_text.hpp"

namespace zunelo::bridge {
namespace {

namespace json = boost::json;

Result<std::string> string_field(const json::value& value, std::string_view name) {
  if (const auto* text = value.if_string()) return std::string(*text);
  return fail(refusal::member_type(name, "a string"));
}

Result<std::uint32_t> u32_field(const json::value& value, std::string_view name) {
  if (auto n = u32_value(value)) return n;
  return fail(refusal::not_u32(name));
}

// An absent option counts as false, but one that is present must be a boolean: even null is
// refused, unlike a null "options" or "headers".
Result<bool> bool_option(const json::object& options, std::string_view name) {
  const auto* value = options.if_contains(name);
  if (!value) return false;
  if (!value->is_bool()) return fail(refusal::member_type(name, "a boolean"));
  return value->get_bool();
}

Result<Bytes> raw_payload(const json::value& payload) {
  auto bytes = byte_values(payload);
  if (!bytes) return fail(refusal::invalid_payload(bytes.error().message));
  return Bytes{std::string(bytes->begin(), bytes->end())};
}

// Needs message.payload to be set already, still as the JSON value, because rawPayload converts it
// in place. Stops at the first bad option, leaving the message partly filled; the caller then
// discards it.
Result<void> read_options(const json::value& value, FallbackMessage& message) {
  if (value.is_null()) return {};
  const auto* options = value.if_object();
  if (!options) return fail(refusal::member_type("options", "an object"));
  auto blocked = bool_option(*options, "customProtocolIpcBlocked");
  if (!blocked) return blocked.error();
  message.custom_protocol_ipc_blocked = *blocked;
  auto raw = bool_option(*options, "rawPayload");
  if (!raw) return raw.error();
  if (*raw) {
    // std::get throws if the variant holds Bytes, so this conversion can run only once for a
    // message.
    auto bytes = raw_payload(std::get<json::value>(message.payload));
    if (!bytes) return bytes.error();
    message.payload = std::move(*bytes);
  }
  const auto* headers_value = options->if_contains("headers");
  if (!headers_value || headers_value->is_null()) return {};
  const auto* headers = headers_value->if_object();
  if (!headers) return fail(refusal::member_type("headers", "an object"));
  for (const auto& [name, value] : *headers) {
    const auto* text = value.if_string();
    if (!text) return fail(refusal::header_type(std::string_view(name)));
    // One bad name or value refuses the whole message; no header is silently skipped.
    if (!is_valid_header_name(name) || !is_valid_header_value(*text))
      return fail(refusal::invalid_header(std::string_view(name), std::string_view(*text)));
    message.headers.emplace_back(std::string(name), std::string(*text));
  }
  return {};
}

// The six values in message order; options may be absent (null).
Result<FallbackMessage> read_values(const json::value* cmd, const json::value* callback,
                                    const json::value* error, json::value* payload,
                                    const json::value* options, const json::value* key) {
  constexpr std::string_view kNames[] = {"cmd", "callback", "error", "payload"};
  const json::value* required[] = {cmd, callback, error, payload};
  // All four are checked for presence before any is checked for type, so a message with a numeric
  // cmd and no payload is reported as missing its payload. A payload of JSON null is present and
  // passes.
  for (std::size_t i = 0; i < 4; ++i) {
    if (!required[i]) return missing_field(kNames[i]);
  }
  FallbackMessage message;
  auto command = string_field(*cmd, "cmd");
  if (!command) return std::move(command).error();
  message.command = std::move(*command);
  auto success_id = u32_field(*callback, "callback");
  if (!success_id) return std::move(success_id).error();
  message.callback = *success_id;
  auto error_id = u32_field(*error, "error");
  if (!error_id) return std::move(error_id).error();
  message.error = *error_id;
  // Moved out of the parsed document, which is why payload alone is not const. It has to come
  // before the options are read, since they may turn it into bytes.
  message.payload = std::move(*payload);
  if (options) {
    if (auto read = read_options(*options, message); !read) return read.error();
  }
  // Looked at last, so faults in the other fields are reported first. An array always supplies a
  // pointer here, and a null in that place fails as a non-string instead.
  if (!key) return missing_field(names::kInvokeKeyField);
  auto key_text = string_field(*key, names::kInvokeKeyField);
  if (!key_text) return std::move(key_text).error();
  message.invoke_key = std::move(*key_text);
  return message;
}

void evaluate(const WebviewRef& webview, std::string script) {
  if (webview.eval) webview.eval(std::move(script));
}

}  // namespace

// Accepts an object with named members, where unknown ones are ignored, or an array of exactly six
// values. Both lead to read_values, which takes pointers into the parsed document, so the document
// must live until that returns.
Result<FallbackMessage> parse_fallback_message(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::move(parsed).error();
  json::value& root = *parsed;
  if (auto* object = root.if_object()) {
    return read_values(object->if_contains("cmd"), object->if_contains("callback"),
                       object->if_contains("error"), object->if_contains("payload"),
                       object->if_contains("options"), object->if_contains(names::kInvokeKeyField));
  }
  if (auto* array = root.if_array()) {
    if (array->size() != 6) {
      return fail(refusal::message_length(array->size()));
    }
    auto& a = *array;
    return read_values(&a[0], &a[1], &a[2], &a[3], &a[4], &a[5]);
  }
  return fail(refusal::expected_type("a message object or array"));
}

namespace detail {

// Goes to the console because no callback id could be read from the message. Serializing the text
// as a JSON string supplies the quotes and escapes that keep it a single script argument.
std::string json_error_script(std::string_view message) {
  return fmt::format("console.error({})",
                     json::serialize(json::string(refusal::json_error(message))));
}

std::string too_long_script() {
  return fmt::format("console.error({})",
                     json::serialize(json::string(refusal::message_too_long(kMaxCallBody))));
}

// The returned responder keeps a reference to the store, which must outlive it. It owns its copy
// of the web view and the two callback ids, so the message itself may be gone by the time it runs.
Responder fallback_responder(WebviewRef webview, std::uint32_t callback, std::uint32_t error,
                             bool may_use_channel, ChannelDataStore& store) {
  return [webview = std::move(webview), callback, error, may_use_channel,
          &store](InvokeResponse response) {
    // Only a placeholder, as a Result needs some state: each kind below either assigns it or
    // returns.
    Result<std::string> script = fail("");
    switch (response.kind) {
      case InvokeResponse::Kind::Error:
        script = callback_script(error, response.data);
        break;
      case InvokeResponse::Kind::Bytes:
        if (may_use_channel) {
          deliver_result(webview, callback, ChannelPayload::bytes(std::move(response.data)), store);
          return;
        }
        script = callback_script(callback, byte_array_json(response.data));
        break;
      case InvokeResponse::Kind::Json: {
        const std::string_view text = response.data;
        // Only text that starts as an object or array may go to deliver_result. For example,
        // {"a":1} does, while 42, "x" or an empty text goes into the callback script directly.
        if (may_use_channel && !text.empty() && (text.front() == '{' || text.front() == '[')) {
          deliver_result(webview, callback, ChannelPayload::json(std::move(response.data)), store);
          return;
        }
        script = callback_script(callback, text);
        break;
      }
    }
    // The result could not be put into a script, so the page's error callback is told why, as a
    // JSON string, and the call does not stay without an answer.
    if (!script) {
      // The failure's text is never empty, so this call can always be formed.
      const std::string message = json::serialize(json::string(script.error().message));
      script = callback_script(error, message);
    }
    evaluate(webview, std::move(*script));
  };
}

}  // namespace detail

namespace {

// A parsed (or unparsable) message of a document whose web view still exists.
void answer_message(const BridgeHost& host, std::string_view frame_url,
                    Result<FallbackMessage> message, WebviewRef webview,
                    const std::function<void(std::string script)>& reply) {
  // The answer's own view of the web view: its scripts run in the posting document.
  WebviewRef answer_view = webview;
  // Only the copy is changed: dispatch below still gets the web view with its own eval.
  if (reply) answer_view.eval = reply;
  if (!message) {
    evaluate(answer_view, detail::json_error_script(message.error().message));
    return;
  }
  // Results parked for this call belong to the posting document.
  answer_view.origin = url_origin(frame_url);
  // Results of the channel fetch command, and those of a page that reports the custom protocol as
  // blocked, always go back inside the callback script, whatever their size.
  const bool may_use_channel =
      !message->custom_protocol_ipc_blocked && message->command != names::kChannelFetchCommand;
  Responder respond =
      detail::fallback_responder(std::move(answer_view), message->callback, message->error,
                                 may_use_channel, channel_data_store());
  CallRequest request{std::move(message->command), std::string(frame_url),
                      std::move(message->payload), std::move(message->headers),
                      std::move(message->invoke_key)};
  if (!dispatch(host, std::move(request), std::move(webview), std::move(respond)) && reply) {
    // Nothing runs: the engine side only forgets the message.
    reply(std::string());
  }
}

}  // namespace

void handle_fallback_message(const BridgeHost& host, std::string_view frame_url,
                             std::string_view text, std::optional<WebviewRef> webview,
                             const std::function<void(std::string script)>& reply) {
  if (!webview) return;
  answer_message(host, frame_url, parse_fallback_message(text), std::move(*webview), reply);
}

FallbackChannel::FallbackChannel(const BridgeHost& host, Offload offload)
    : host_(host), offload_(std::move(offload)) {}

void FallbackChannel::handle(std::string frame_url, std::string text,
                             std::optional<WebviewRef> webview,
                             std::function<void(std::string script)> reply) {
  if (!webview) return;
  // Measured in bytes before any parsing, so the ids are unknown and the refusal can only go to
  // the console. Text of exactly kMaxCallBody bytes is still taken.
  if (text.size() > kMaxCallBody) {
    WebviewRef answer_view = *webview;
    if (reply) answer_view.eval = reply;
    evaluate(answer_view, detail::too_long_script());
    return;
  }
  // The newline keeps the two parts apart: without it, label "a" with URL "bc" and label "ab" with
  // URL "c" would share one order.
  const std::string document = webview->webview_label + '\n' + frame_url;
  if (!offload_ || text.size() <= kInlineDecodeLimit) {
    auto run = [host = &host_, frame_url = std::move(frame_url), text = std::move(text),
                webview = std::move(*webview), reply = std::move(reply)]() mutable {
      answer_message(*host, frame_url, parse_fallback_message(text), std::move(webview), reply);
    };
    // Small messages take a turn too, since a larger one from the same document may still be
    // decoding. Parsing is part of the task, so it also waits for that turn.
    order_->run_in_order(document, std::move(run));
    return;
  }
  // The turn is taken before the work is handed over, so the message's place is that of its
  // arrival and not of the moment its decoding ends.
  auto turn = order_->enter(document);
  // Shared by the two closures: work fills it and done consumes it, so done must not run until
  // work has finished.
  auto parsed = std::make_shared<Result<FallbackMessage>>(fail(""));
  auto work = [parsed, text = std::move(text)]() mutable {
    *parsed = parse_fallback_message(text);
    text = std::string();
  };
  // Captures no pointer to this object, only its own copy of order_ and the address of the host,
  // which must outlive the closure.
  auto done = [host = &host_, order = order_, turn, parsed, frame_url = std::move(frame_url),
               webview = std::move(*webview), reply = std::move(reply)]() mutable {
    // Dispatch happens inside the turn; calling answer_message directly from done would let
    // messages go out in the order their decoding finished.
    order->ready(turn, [host, parsed, frame_url = std::move(frame_url),
                        webview = std::move(webview), reply = std::move(reply)]() mutable {
      answer_message(*host, frame_url, std::move(*parsed), std::move(webview), reply);
    });
  };
  offload_(std::move(work), std::move(done));
}

}  // namespace zunelo::bridge
