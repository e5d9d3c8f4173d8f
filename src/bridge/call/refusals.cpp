/*
 * Builds the refusal texts: the fixed ones come back as literals, the others are filled in by fmt
 * from the caller's arguments. Arguments go in exactly as given, with no escaping or shortening,
 * so a backtick or a line break in a key or a name also appears in the text. No function keeps
 * state, so calls need no order. Some results are only the reason part of a longer refusal and are
 * passed on to invalid_args, as the event commands do.
 */
#include "bridge/call/refusals.hpp"

#include <fmt/format.h>

#include "bridge/names.hpp"

namespace zunelo::bridge::refusal {

std::string not_allowed(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", command);
}
std::string plugin_not_found(std::string_view group) {
  return fmt::format("plugin {} not found", group);
}
std::string command_not_found(std::string_view command) {
  return fmt::format("Command {} not found", command);
}
std::string handler_failed() {
  return "command handler failed";
}
std::string window_not_found() {
  return "window not found";
}
std::string webview_not_found() {
  return "webview not found";
}
std::string invalid_resource(std::uint32_t rid) {
  return fmt::format("resource id {} is invalid", rid);
}
std::string listener_gone(std::string_view webview) {
  return fmt::format("cannot register the listener: web view {} is gone", webview);
}

// The key is printed before the command although the command is the first parameter. All three are
// string views, so swapped arguments still compile and only the text shows it. For example,
// "listen", "event" and expected_type("a string") give "invalid args `event` for command `listen`:
// invalid type: expected a string".
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}
// Here command and key are printed in parameter order, unlike in invalid_args.
std::string missing_key(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}
std::string bytes_payload(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                     command, key);
}
std::string expected_type(std::string_view what) {
  return fmt::format("invalid type: expected {}", what);
}
std::string member_type(std::string_view member, std::string_view what) {
  return fmt::format("invalid type for `{}`: expected {}", member, what);
}
// Only the name gets its backticks here. The list goes in as it stands, so the caller supplies
// both "one of" and the backticks around each choice, as kVariants in event_target.cpp does.
std::string unknown_variant(std::string_view name, std::string_view variants) {
  return fmt::format("unknown variant `{}`, expected {}", name, variants);
}
std::string bad_event_name() {
  return "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
}
std::string bad_channel(std::string_view shown) {
  return fmt::format("invalid channel value `{}`, expected a string in the `__CHANNEL__:ID` format",
                     shown);
}

std::string method_not_allowed() {
  return "only POST and OPTIONS are allowed";
}
std::string webview_gone() {
  return "failed to acquire webview reference";
}
std::string unknown_content_type() {
  return "unknown content type";
}
std::string content_type_not_implemented(std::string_view content_type) {
  return fmt::format("content type {} is not implemented", content_type);
}
std::string missing_header(std::string_view name) {
  return fmt::format("missing {} header", name);
}
// The space between prefix and role is added here, so a role is passed without one. The prefix
// comes from names::kHeaderPrefix, and changing that constant changes this text and the numeric
// one below.
std::string header_not_text(std::string_view role) {
  return fmt::format("{} {} header value must be a string", names::kHeaderPrefix, role);
}
std::string header_not_number(std::string_view role) {
  return fmt::format("{} {} header value must be a numeric string", names::kHeaderPrefix, role);
}
std::string origin_not_text() {
  return "Origin header value must be a string";
}
std::string origin_not_url() {
  return "Origin header is not a valid URL";
}
std::string body_too_long(std::size_t limit) {
  return fmt::format("request body larger than the limit of {} bytes", limit);
}
std::string body_unreadable() {
  return "failed to read the request body";
}

std::string not_u32(std::string_view member) {
  return fmt::format("invalid value for `{}`: expected an unsigned 32-bit integer", member);
}
std::string invalid_payload(std::string_view reason) {
  return fmt::format("invalid `payload`: {}", reason);
}
std::string header_type(std::string_view name) {
  return fmt::format("invalid type for header `{}`: expected a string", name);
}
std::string invalid_header(std::string_view name, std::string_view value) {
  return fmt::format("invalid header `{}` `{}`", name, value);
}
// Only the length found is a parameter. The expected 6 is part of the text and has to be changed
// by hand if the message array gets another size.
std::string message_length(std::size_t length) {
  return fmt::format("invalid length {}, expected an array of 6 values", length);
}
std::string json_error(std::string_view message) {
  return fmt::format("JSON error: {}", message);
}
// The leading word is written out here and does not follow names::kHeaderPrefix.
std::string message_too_long(std::size_t limit) {
  return fmt::format("Zunelo: a message larger than the limit of {} bytes was not read", limit);
}

std::string missing_channel_id() {
  return "missing channel id header";
}
std::string data_not_found() {
  return "data not found";
}

std::string notification_not_found() {
  return "notification not found";
}
std::string notification_watched() {
  return "notification is already being watched";
}
std::string too_many_notifications() {
  return "too many notifications";
}
std::string notification_token_in_use() {
  return "notification token already in use";
}

}  // namespace zunelo::bridge::refusal
