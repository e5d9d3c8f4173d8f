#include "bridge/call/dispatch.hpp"

#include <gtest/gtest.h>

#include "bridge/transport/channel_fetch.hpp"
#include "support/bridge_transport.hpp"

namespace zunelo::bridge {
namespace {

using testing::kTestKey;

CallRequest call(std::string command, std::string key = kTestKey) {
  return CallRequest{
      std::move(command), "http://zunelo.localhost/", boost::json::object(), {}, std::move(key)};
}

struct Outcome {
  bool dispatched = false;
  std::vector<InvokeResponse> answers;
};

Outcome run(const BridgeHost& host, CallRequest request) {
  Outcome outcome;
  auto log = std::make_shared<testing::ScriptLog>();
  outcome.dispatched = dispatch(host, std::move(request), testing::recording_webview(log),
                                [&](const InvokeResponse& r) { outcome.answers.push_back(r); });
  return outcome;
}

TEST(DispatchTest, RefusalsReachThePageAsJsonStrings) {
  // The authoriser's own refusal passes through unchanged; lookups after it use the texts of
  // the authorisation step.
  const AuthorizeFn refuse = [](const CallFacts& facts,
                                const ServiceLookup&) -> Result<Authorized> {
    return fail("Command {} not allowed by ACL", facts.command);
  };
  const ServiceFinder services =
      testing::single_service("echo", [](const Invoke& i) { i.respond(testing::ok_json("true")); });
  struct Case {
    AuthorizeFn authorize;
    std::string command;
    InvokeResponse expected;
  };
  const Case cases[] = {
      {refuse, "plugin:echo|run",
       InvokeResponse::error("Command plugin:echo|run not allowed by ACL")},
      {refuse, "plugin:it's|\"x\"\\</script>",
       InvokeResponse::error("Command plugin:it's|\"x\"\\</script> not allowed by ACL")},
      {testing::AllowAll{}.fn(), "plugin:tray|new", InvokeResponse::error("plugin tray not found")},
      {testing::AllowAll{}.fn(), "plugin:echo|missing",
       InvokeResponse::error("Command missing not found")},
      {testing::AllowAll{}.fn(), "greet", InvokeResponse::error("Command greet not found")},
      {testing::AllowAll{}.fn(), "plugin:echo|run", testing::ok_json("true")},
      // No authoriser configured: nothing runs.
      {AuthorizeFn{}, "plugin:echo|run",
       InvokeResponse::error("Command plugin:echo|run not allowed by ACL")},
  };
  for (const auto& c : cases) {
    BridgeHost host{kTestKey, c.authorize, services};
    Outcome outcome = run(host, call(c.command));
    EXPECT_TRUE(outcome.dispatched);
    ASSERT_EQ(outcome.answers.size(), 1u) << c.command;
    EXPECT_EQ(outcome.answers[0], c.expected) << c.command;
  }
}

TEST(DispatchTest, AuthorisationSeesTheCallFactsAndTheServices) {
  std::vector<std::string> facts_seen;
  std::optional<bool> echo_run, echo_missing, other;
  const AuthorizeFn authorize = [&](const CallFacts& facts,
                                    const ServiceLookup& lookup) -> Result<Authorized> {
    facts_seen = {std::string(facts.command), std::string(facts.window_label),
                  std::string(facts.webview_label), std::string(facts.page_url)};
    echo_run = lookup("echo", "run");
    echo_missing = lookup("echo", "missing");
    other = lookup("other", "run");
    CommandEntry entry;
    entry.windows = {"main"};
    return Authorized{true, "echo", "run", {entry}};
  };
  std::optional<Invoke> seen;
  BridgeHost host{kTestKey, authorize, testing::single_service("echo", [&](Invoke i) {
                    i.respond(testing::ok_json("null"));
                    seen = std::move(i);
                  })};
  auto request = call("plugin:echo|run");
  request.page_url = "https://merchant.example/p?q='\"";
  request.headers = {{"X-Custom", "v"}};
  auto log = std::make_shared<testing::ScriptLog>();
  dispatch(host, request, testing::recording_webview(log, "win", "view"),
           [](const InvokeResponse&) {});
  EXPECT_EQ(facts_seen, (std::vector<std::string>{"plugin:echo|run", "win", "view",
                                                  "https://merchant.example/p?q='\""}));
  EXPECT_EQ(echo_run, true);
  EXPECT_EQ(echo_missing, false);
  EXPECT_EQ(other, std::nullopt);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->command, "run");
  EXPECT_EQ(seen->webview.window_label, "win");
  EXPECT_EQ(seen->webview.webview_label, "view");
  EXPECT_EQ(seen->headers, request.headers);
  ASSERT_EQ(seen->acl.size(), 1u);
  EXPECT_EQ(seen->acl[0].windows, std::vector<std::string>{"main"});
}

TEST(DispatchTest, ChannelFetchSkipsAuthorisation) {
  bool asked = false;
  const AuthorizeFn refuse_all = [&](const CallFacts& f,
                                     const ServiceLookup&) -> Result<Authorized> {
    asked = true;
    return fail("Command {} not allowed by ACL", f.command);
  };
  const ServiceFinder channel_only = [](std::string_view group) -> std::optional<CommandTarget> {
    if (group == "zunelo-channel") return channel_service_target();
    return std::nullopt;
  };
  // Parked for this web view's document at the calling origin: the dispatch passes both on.
  const std::string id =
      channel_data_store()
          .park(ChannelPayload::json("[1,2]"), {"main", "https://merchant.example"})
          .value();
  auto request = call("plugin:zunelo-channel|fetch");
  request.page_url = "https://MERCHANT.example:443/page?q#f";
  request.headers = {{"Zunelo-Channel-Id", id}};
  Outcome outcome = run(BridgeHost{kTestKey, refuse_all, channel_only}, request);
  EXPECT_FALSE(asked);
  ASSERT_EQ(outcome.answers.size(), 1u);
  EXPECT_EQ(outcome.answers[0], testing::ok_json("[1,2]"));

  // Without the channel service registered, the fetch meets the ordinary lookup refusal.
  Outcome unregistered = run(BridgeHost{kTestKey, refuse_all, {}}, request);
  EXPECT_FALSE(asked);
  ASSERT_EQ(unregistered.answers.size(), 1u);
  EXPECT_EQ(unregistered.answers[0], InvokeResponse::error("plugin zunelo-channel not found"));

  // A name that only resembles the fetch command is authorised like any other.
  run(BridgeHost{kTestKey, refuse_all, channel_only}, call("plugin:zunelo-channel|fetch|x"));
  EXPECT_TRUE(asked);
}

TEST(DispatchTest, WrongKeyStopsBeforeAuthorisation) {
  testing::AllowAll allow;
  ::testing::internal::CaptureStderr();
  Outcome outcome = run(BridgeHost{kTestKey, allow.fn(), {}}, call("plugin:echo|run", "nope"));
  const std::string diagnostic = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(outcome.dispatched);
  EXPECT_TRUE(outcome.answers.empty());
  EXPECT_TRUE(allow.asked->empty());
  EXPECT_EQ(diagnostic.find("nope"), std::string::npos);
  EXPECT_EQ(diagnostic.find(kTestKey), std::string::npos);
}

TEST(DispatchTest, KeyComparison) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"abc", "abc", true},  {"", "", true},       {"abc", "abd", false},
      {"abc", "ab", false},  {"ab", "abc", false}, {std::string_view("a\0c", 3), "a", false},
      {"abc", "ABC", false},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::keys_equal(c.a, c.b), c.equal) << c.a << c.b;
}

TEST(DispatchTest, AnswerOnceKeepsTheFirstAnswerAcrossThreads) {
  std::atomic<int> calls{0};
  std::string first;
  Responder once = detail::answer_once([&](const InvokeResponse& r) {
    ++calls;
    first = r.data;
  });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([once, i] { once(InvokeResponse::json(std::to_string(i))); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(first.size(), 1u);
}

}  // namespace
}  // namespace zunelo::bridge
