#pragma once
// The texts a page gets back when a call is refused: by the dispatch and the authorisation, by
// the call endpoint and the message channel, in argument decoding, and those several command
// groups share. Pages and tests compare them byte for byte, so each is made here only, and the
// comment above each function is its exact text. What one command says about its own work
// ("Couldn't get the basename") stays with that command; the JSON decoder's wording ("invalid
// type: integer `5`, expected u32", "missing field `x`") is base/json_decode's.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zunelo::bridge::refusal {

// --- The call: its name, its caller, its handler ---

// "Command {command} not allowed by ACL"
std::string not_allowed(std::string_view command);
// "plugin {group} not found"
std::string plugin_not_found(std::string_view group);
// "Command {command} not found"
std::string command_not_found(std::string_view command);
// "command handler failed"
std::string handler_failed();
// "window not found"
std::string window_not_found();
// "webview not found"
std::string webview_not_found();
// "resource id {rid} is invalid"
std::string invalid_resource(std::uint32_t rid);
// "cannot register the listener: web view {webview} is gone"
std::string listener_gone(std::string_view webview);

// --- Arguments ---

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);
// "command {command} missing required key {key}"
std::string missing_key(std::string_view command, std::string_view key);
// "command {command} expected a value for key {key} but the IPC call used a bytes payload"
std::string bytes_payload(std::string_view command, std::string_view key);
// "invalid type: expected {what}", e.g. "invalid type: expected a string"
std::string expected_type(std::string_view what);
// "invalid type for `{member}`: expected {what}"
std::string member_type(std::string_view member, std::string_view what);
// "unknown variant `{name}`, expected {variants}"
std::string unknown_variant(std::string_view name, std::string_view variants);
// "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."
std::string bad_event_name();
// "invalid channel value `{shown}`, expected a string in the `__CHANNEL__:ID` format"
std::string bad_channel(std::string_view shown);

// --- The call endpoint: method and head, before a handler is looked for ---

// "only POST and OPTIONS are allowed"
std::string method_not_allowed();
// "failed to acquire webview reference"
std::string webview_gone();
// "unknown content type"
std::string unknown_content_type();
// "content type {content_type} is not implemented"
std::string content_type_not_implemented(std::string_view content_type);
// "missing {name} header"
std::string missing_header(std::string_view name);
// "Zunelo {role} header value must be a string" (role: "invoke key", "callback", "error")
std::string header_not_text(std::string_view role);
// "Zunelo {role} header value must be a numeric string"
std::string header_not_number(std::string_view role);
// "Origin header value must be a string"
std::string origin_not_text();
// "Origin header is not a valid URL"
std::string origin_not_url();
// "request body larger than the limit of {limit} bytes"
std::string body_too_long(std::size_t limit);
// "failed to read the request body"
std::string body_unreadable();

// --- The message channel ---

// "invalid value for `{member}`: expected an unsigned 32-bit integer"
std::string not_u32(std::string_view member);
// "invalid `payload`: {reason}"
std::string invalid_payload(std::string_view reason);
// "invalid type for header `{name}`: expected a string"
std::string header_type(std::string_view name);
// "invalid header `{name}` `{value}`" (the page's transport refuses in the same words)
std::string invalid_header(std::string_view name, std::string_view value);
// "invalid length {length}, expected an array of 6 values"
std::string message_length(std::size_t length);
// "JSON error: {message}", logged in the page for a message the host could not read
std::string json_error(std::string_view message);
// "Zunelo: a message larger than the limit of {limit} bytes was not read", logged likewise
std::string message_too_long(std::size_t limit);

// --- Data parked for the page ---

// "missing channel id header"
std::string missing_channel_id();
// "data not found"
std::string data_not_found();

// --- The notifications of a page's standard Notification ---

// "notification not found"
std::string notification_not_found();
// "notification is already being watched"
std::string notification_watched();
// "too many notifications"
std::string too_many_notifications();
// "notification token already in use"
std::string notification_token_in_use();

}  // namespace zunelo::bridge::refusal
