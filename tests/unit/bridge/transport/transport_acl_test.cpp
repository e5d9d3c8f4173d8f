// The call endpoint and the fallback path with the program's real authoriser and capability
// table: what a remote page and an app-origin page get back.

#include <gtest/gtest.h>

#include "bridge/acl/authorize.hpp"
#include "bridge/acl/capability_table.hpp"
#include "bridge/transport/channel_fetch.hpp"
#include "bridge/transport/fallback.hpp"
#include "bridge/transport/ipc_endpoint.hpp"
#include "platform/scheme.hpp"
#include "support/bridge_transport.hpp"

namespace zunelo::bridge {
namespace {

using testing::kTestKey;

Authorizer authorizer_for(UrlStyle style) {
  auto table = app_capability_table();
  // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
  // returns void.
  EXPECT_TRUE(table);
  return Authorizer(std::move(table).value(), app_origin_rules(style));
}

// Knows two groups. The notification target has notify as its one command and answers null at
// once; the channel group uses the program's own target. For any other group the finder returns
// nullopt, which the page sees as "plugin opener not found".
ServiceFinder notification_and_channel() {
  return [](std::string_view group) -> std::optional<CommandTarget> {
    if (group == "notification") {
      return CommandTarget{
          [](std::string_view c) { return c == "notify"; },
          [](const Invoke& i) { i.respond(InvokeResponse::json(std::string("null"))); }};
    }
    if (group == "zunelo-channel") return channel_service_target();
    return std::nullopt;
  };
}

TEST(TransportAclTest, EndpointAnswersByOriginAndCommand) {
  struct Style {
    UrlStyle style;
    std::string endpoint;
    std::string app_origin;
  };
  const Style styles[] = {
      {UrlStyle::HttpHost, "http://ipc.localhost/", "http://zunelo.localhost"},
      {UrlStyle::CustomScheme, "ipc://localhost/", "zunelo://localhost"},
  };
  struct Case {
    bool remote;
    std::string encoded_command;
    std::string status_header;
    std::string body;
  };
  // The rows show the order of the checks. Remote event|listen and local window|set_title are
  // refused by the ACL although the finder has neither group, so authorisation comes before the
  // lookup. notification|batch and opener|open_url pass the ACL from the app origin and fail
  // later, at the command and at the group. greet names no plugin and is reported as not found,
  // not as refused. Bodies are JSON, so an error message carries its own quotes.
  const Case cases[] = {
      {true, "plugin%3Anotification%7Cnotify", "error",
       "\"Command plugin:notification|notify not allowed by ACL\""},
      {true, "plugin%3Aevent%7Clisten", "error",
       "\"Command plugin:event|listen not allowed by ACL\""},
      {true, "greet", "error", "\"Command greet not found\""},
      {false, "plugin%3Anotification%7Cnotify", "ok", "null"},
      {false, "plugin%3Anotification%7Cbatch", "error", "\"Command batch not found\""},
      {false, "plugin%3Aopener%7Copen_url", "error", "\"plugin opener not found\""},
      {false, "plugin%3Awindow%7Cset_title", "error",
       "\"Command plugin:window|set_title not allowed by ACL\""},
      // The fetch is never refused by the table, even from a remote page; the refusal here is
      // the fetch handler's own (the request carries no data id).
      {true, "plugin%3Azunelo-channel%7Cfetch", "error", "\"missing channel id header\""},
  };
  // The app's origin differs between the two URL styles, so each style needs an authoriser with
  // its own origin rules. The expected answers are the same for both.
  for (const auto& style : styles) {
    const Authorizer authorizer = authorizer_for(style.style);
    BridgeHost host{kTestKey, authorize_with(authorizer), notification_and_channel()};
    for (const auto& c : cases) {
      // The command travels percent-encoded in the path: plugin%3Anotification%7Cnotify stands for
      // plugin:notification|notify. The Origin header is the only part that differs between a
      // remote and a local caller.
      platform::SchemeRequest request{
          "POST",
          style.endpoint + c.encoded_command,
          {{"Content-Type", "application/json"},
           {"Zunelo-Invoke-Key", kTestKey},
           {"Origin", c.remote ? "https://merchant.example" : style.app_origin},
           {"Zunelo-Callback", "1"},
           {"Zunelo-Error", "2"}},
          "{}"};
      std::optional<platform::SchemeResponse> got;
      handle_ipc_request(host, request,
                         testing::recording_webview(std::make_shared<testing::ScriptLog>()),
                         [&](platform::SchemeResponse r) { got = std::move(r); });
      // Nothing is waited for: the handlers used here answer on the calling thread, so the
      // response must be there once the call returns.
      ASSERT_TRUE(got) << c.encoded_command;
      // A refusal also has status 200. Success and failure are told apart by the Zunelo-Response
      // header, checked below.
      EXPECT_EQ(got->status, 200);
      EXPECT_EQ(got->body, c.body) << style.endpoint << c.encoded_command;
      // Points into got's headers, so got must stay unchanged while it is used. It stays null when
      // the header is missing, which the assertion catches before the dereference.
      const std::string* status = nullptr;
      for (const auto& [k, v] : got->headers) {
        if (k == "Zunelo-Response") status = &v;
      }
      ASSERT_NE(status, nullptr);
      EXPECT_EQ(*status, c.status_header) << c.encoded_command;
    }
  }
}

// The same message is sent twice and only the frame URL differs, so a different outcome can come
// from nothing else.
TEST(TransportAclTest, FallbackUsesTheFrameUrlNotAnythingThePageSays) {
  const Authorizer authorizer = authorizer_for(UrlStyle::CustomScheme);
  BridgeHost host{kTestKey, authorize_with(authorizer), notification_and_channel()};
  // The page claims an app-origin header; only the frame URL counts.
  const std::string text =
      R"({"cmd":"plugin:notification|notify","callback":3,"error":4,"payload":{},)"
      R"("options":{"headers":{"Origin":"zunelo://localhost"}},)"
      R"("__ZUNELO_INVOKE_KEY__":"0123456789abcdefghij"})";
  auto remote = std::make_shared<testing::ScriptLog>();
  handle_fallback_message(host, "https://merchant.example/backend/merchants/login", text,
                          testing::recording_webview(remote));
  // A refusal runs the error callback, 4, with the message as a JSON string.
  EXPECT_EQ(remote->taken(),
            std::vector<std::string>{"window.__ZUNELO_BRIDGE__.runCallback(4, \"Command "
                                     "plugin:notification|notify not allowed by ACL\")"});
  auto local = std::make_shared<testing::ScriptLog>();
  handle_fallback_message(host, "zunelo://localhost/index.html", text,
                          testing::recording_webview(local));
  // From the app's own frame the command reaches its handler, whose null goes to the success
  // callback, 3.
  EXPECT_EQ(local->taken(),
            std::vector<std::string>{"window.__ZUNELO_BRIDGE__.runCallback(3, null)"});
}

}  // namespace
}  // namespace zunelo::bridge
