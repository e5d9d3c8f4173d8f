/*
 * Exercises the fallback message path in stages: JSON text is parsed into a call, the call is
 * checked and run, and its answer becomes a script for the page. The parser tests compare fields
 * and exact refusal texts. The handler tests feed whole messages to a BridgeHost and read back the
 * scripts that a recording webview collected. The channel test adds ordering between frames and
 * work that leaves the loop thread, and the responder tests look at the answer step alone. Scripts
 * and error texts are compared character for character, so a change of wording in the bridge has
 * to be matched here.
 */
#include "bridge/transport/fallback.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <utility>

#include "bridge/transport/json_text.hpp"
#include "support/bridge_transport.hpp"

namespace zunelo::bridge {
namespace {

using testing::kTestKey;

// The array form is positional: command, callback, error, payload, options, key. The object form
// finds the same six values by name, so its unknown "extra" member is skipped, whereas a seventh
// array element is refused in RefusalTexts. The error id 4294967295 is 2^32 - 1, the largest value
// an id may have.
TEST(FallbackMessageTest, ObjectAndArrayFormsCarryTheSameCall) {
  const std::string forms[] = {
      R"({"cmd":"plugin:echo|run","callback":1,"error":4294967295,"payload":{"a":[1]},)"
      R"("options":{"headers":{"X-A":"it's \"q\"","x-b":""},"customProtocolIpcBlocked":true},)"
      R"("__ZUNELO_INVOKE_KEY__":"k","extra":"ignored"})",
      R"(["plugin:echo|run",1,4294967295,{"a":[1]},)"
      R"({"headers":{"X-A":"it's \"q\"","x-b":""},"customProtocolIpcBlocked":true},"k"])",
  };
  for (const auto& text : forms) {
    auto message = parse_fallback_message(text);
    ASSERT_TRUE(message) << message.error().message;
    EXPECT_EQ(message->command, "plugin:echo|run");
    EXPECT_EQ(message->callback, 1u);
    EXPECT_EQ(message->error, 4294967295u);
    // std::get throws if the payload was stored as raw bytes, so this also checks that a plain
    // payload stays a JSON value.
    EXPECT_EQ(boost::json::serialize(std::get<boost::json::value>(message->payload)),
              R"({"a":[1]})");
    EXPECT_EQ(message->headers, (Headers{{"X-A", "it's \"q\""}, {"x-b", ""}}));
    EXPECT_TRUE(message->custom_protocol_ipc_blocked);
    EXPECT_EQ(message->invoke_key, "k");
  }
}

// Absent options, an empty options object and a null in the array's fifth place all mean the same
// defaults. A null payload counts as present and becomes a JSON null, while leaving the member out
// is an error.
TEST(FallbackMessageTest, OptionsDefault) {
  const std::string texts[] = {
      R"({"cmd":"c","callback":0,"error":0,"payload":null,"__ZUNELO_INVOKE_KEY__":""})",
      R"({"cmd":"c","callback":0,"error":0,"payload":null,"options":{},"__ZUNELO_INVOKE_KEY__":""})",
      R"(["c",0,0,null,null,""])",
  };
  for (const auto& text : texts) {
    auto message = parse_fallback_message(text);
    ASSERT_TRUE(message) << text;
    EXPECT_TRUE(message->headers.empty());
    EXPECT_FALSE(message->custom_protocol_ipc_blocked);
    EXPECT_TRUE(std::get<boost::json::value>(message->payload).is_null());
  }
}

// Each case spoils one thing in an otherwise acceptable message, so the expected text can only
// come from that fault. The texts reach the page console through the handler, which is why they
// are pinned exactly.
TEST(FallbackMessageTest, RefusalTexts) {
  const std::string key = R"("__ZUNELO_INVOKE_KEY__":"k")";
  // Wraps a headers value, given as JSON text, in a message that is valid in all other respects.
  // The value need not be an object: "[]" is passed to provoke the type error.
  auto with_headers = [&](const std::string& headers) {
    return R"({"cmd":"c","callback":1,"error":2,"payload":{},"options":{"headers":)" + headers +
           "}," + key + "}";
  };
  struct Case {
    std::string text;
    std::string message;
  };
  // Boundaries sit one step outside the allowed range: 4294967296 is 2^32, one more than an id can
  // hold, and 256 is one more than a byte can hold. Header refusals quote name and value after
  // JSON decoding, so an escaped \n in the message shows up as a real line break in the text. The
  // NUL case passes the length 25 because a string built from the bare literal would end before
  // the NUL and lose the closing backquote.
  const Case cases[] = {
      {R"({"callback":1,"error":2,"payload":{},)" + key + "}", "missing field `cmd`"},
      {R"({"cmd":"c","error":2,"payload":{},)" + key + "}", "missing field `callback`"},
      {R"({"cmd":"c","callback":1,"payload":{},)" + key + "}", "missing field `error`"},
      {R"({"cmd":"c","callback":1,"error":2,)" + key + "}", "missing field `payload`"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{}})",
       "missing field `__ZUNELO_INVOKE_KEY__`"},
      {R"({"cmd":1,"callback":1,"error":2,"payload":{},)" + key + "}",
       "invalid type for `cmd`: expected a string"},
      {R"({"cmd":"c","callback":-1,"error":2,"payload":{},)" + key + "}",
       "invalid value for `callback`: expected an unsigned 32-bit integer"},
      {R"({"cmd":"c","callback":4294967296,"error":2,"payload":{},)" + key + "}",
       "invalid value for `callback`: expected an unsigned 32-bit integer"},
      {R"({"cmd":"c","callback":1.5,"error":2,"payload":{},)" + key + "}",
       "invalid value for `callback`: expected an unsigned 32-bit integer"},
      {R"({"cmd":"c","callback":1,"error":"2","payload":{},)" + key + "}",
       "invalid value for `error`: expected an unsigned 32-bit integer"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{},"__ZUNELO_INVOKE_KEY__":7})",
       "invalid type for `__ZUNELO_INVOKE_KEY__`: expected a string"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{},"options":[],)" + key + "}",
       "invalid type for `options`: expected an object"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{},"options":{"customProtocolIpcBlocked":1},)" +
           key + "}",
       "invalid type for `customProtocolIpcBlocked`: expected a boolean"},
      {with_headers("[]"), "invalid type for `headers`: expected an object"},
      {with_headers(R"({"X":1})"), "invalid type for header `X`: expected a string"},
      {with_headers(R"({"bad name":"v"})"), "invalid header `bad name` `v`"},
      {with_headers(R"({"":"v"})"), "invalid header `` `v`"},
      {with_headers(R"({"a\"b":"v"})"), "invalid header `a\"b` `v`"},
      {with_headers(R"({"a\\b":"v"})"), "invalid header `a\\b` `v`"},
      {with_headers(R"({"X":"line\nbreak"})"), "invalid header `X` `line\nbreak`"},
      {with_headers(R"({"X":"nul\u0000"})"), std::string("invalid header `X` `nul\0`", 25)},
      {with_headers(R"({"</script>":"v"})"), "invalid header `</script>` `v`"},
      {with_headers(R"({"\u2028":"v"})"), "invalid header `\u2028` `v`"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{},"options":{"rawPayload":"yes"},)" + key +
           "}",
       "invalid type for `rawPayload`: expected a boolean"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{},"options":{"rawPayload":true},)" + key +
           "}",
       "invalid `payload`: invalid type: map, expected a sequence"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":[1,256],"options":{"rawPayload":true},)" +
           key + "}",
       "invalid `payload`: invalid value: integer `256`, expected u8"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":[-1],"options":{"rawPayload":true},)" + key +
           "}",
       "invalid `payload`: invalid value: integer `-1`, expected u8"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":[1.5],"options":{"rawPayload":true},)" + key +
           "}",
       "invalid `payload`: invalid type: floating point `1.5`, expected u8"},
      {R"(["c",1,2,{}])", "invalid length 4, expected an array of 6 values"},
      {R"(["c",1,2,{},null,"k","more"])", "invalid length 7, expected an array of 6 values"},
      {R"("just a string")", "invalid type: expected a message object or array"},
  };
  for (const auto& c : cases) {
    auto message = parse_fallback_message(c.text);
    // Must stop the test on an unexpected success, since the next line reads error(), which a
    // parsed message does not have.
    ASSERT_FALSE(message) << c.text;
    EXPECT_EQ(message.error().message, c.message) << c.text;
  }
}

// With rawPayload set, an array of integers from 0 to 255 turns into one byte per element:
// [0,1,44,255] becomes 00 01 2C FF.
TEST(FallbackMessageTest, ARawPayloadReachesTheCommandAsBytes) {
  const std::string tail = R"(,"__ZUNELO_INVOKE_KEY__":"k"})";
  auto raw = parse_fallback_message(
      R"({"cmd":"c","callback":1,"error":2,"payload":[0,1,44,255],"options":{"rawPayload":true})" +
      tail);
  ASSERT_TRUE(raw) << raw.error().message;
  // The explicit length 4 is needed because the first byte is NUL; without it the expected string
  // would be empty.
  EXPECT_EQ(raw->payload, Body(Bytes{std::string("\0\1\x2c\xff", 4)}));
  // Without the flag the same array is a JSON value.
  auto json = parse_fallback_message(
      R"({"cmd":"c","callback":1,"error":2,"payload":[0,1],"options":{"rawPayload":false})" + tail);
  ASSERT_TRUE(json) << json.error().message;
  // The braces build a two-element JSON array. Comparing whole Body values checks the kind of
  // payload as well as its content, so bytes 00 01 would not pass.
  EXPECT_EQ(json->payload, Body(boost::json::value{0, 1}));
}

TEST(FallbackMessageTest, HeaderValuesMayCarryNonAsciiAndTabs) {
  auto message = parse_fallback_message(
      R"({"cmd":"c","callback":1,"error":2,"payload":{},)"
      R"("options":{"headers":{"X":"caf\u00e9\tit's"}},"__ZUNELO_INVOKE_KEY__":"k"})");
  ASSERT_TRUE(message) << message.error().message;
  EXPECT_EQ(message->headers, (Headers{{"X", "caf\u00e9\tit's"}}));
}

TEST(FallbackHandlerTest, UnparsableMessagesAreReportedInThePageConsole) {
  struct Case {
    std::string text;
    std::string script;
  };
  // The second message lacks several fields, yet only `cmd` is named: the parser stops at the
  // first problem. In the first, the quote from the header name is escaped again because the error
  // text becomes a JavaScript string literal.
  const Case cases[] = {
      {R"({"cmd":"c","callback":1,"error":2,"payload":{},"options":{"headers":{"a\"b</script>":"v"}},"__ZUNELO_INVOKE_KEY__":"k"})",
       R"(console.error("JSON error: invalid header `a\"b</script>` `v`"))"},
      {R"({"callback":1})", R"(console.error("JSON error: missing field `cmd`"))"},
  };
  for (const auto& c : cases) {
    auto log = std::make_shared<testing::ScriptLog>();
    BridgeHost host{kTestKey, testing::AllowAll{}.fn(), {}};
    handle_fallback_message(host, "https://merchant.example/", c.text,
                            testing::recording_webview(log));
    EXPECT_EQ(log->taken(), std::vector<std::string>{c.script});
  }

  // A parser failure is reported with the parser's own message.
  for (const std::string& text :
       std::vector<std::string>{"{", "not json", "\"\xFF\"", std::string(kMaxJsonDepth + 1, '[')}) {
    // The inputs are an unfinished object, plain words, a byte that is invalid in UTF-8, and
    // arrays nested one level deeper than kMaxJsonDepth. The host has neither an authorizer nor
    // services, as a message that fails to parse gets no further than the report.
    auto log = std::make_shared<testing::ScriptLog>();
    handle_fallback_message(BridgeHost{kTestKey, {}, {}}, "x:", text,
                            testing::recording_webview(log));
    // The expected script is built from parse_json's own error, so this test does not depend on
    // the parser's wording. The prefix check below keeps it from passing merely because both sides
    // changed together.
    const auto expected = detail::json_error_script(parse_json(text).error().message);
    EXPECT_EQ(log->taken(), std::vector<std::string>{expected});
    EXPECT_TRUE(expected.starts_with("console.error(\"JSON error: ")) << expected;
  }
}

// The message is well formed and carries the key that other tests here use for successful calls,
// so the absent webview is the only reason left for the service not to run.
TEST(FallbackHandlerTest, GoneWebviewIgnoresTheMessage) {
  bool ran = false;
  BridgeHost host{kTestKey, testing::AllowAll{}.fn(),
                  testing::single_service("echo", [&](const Invoke&) { ran = true; })};
  handle_fallback_message(host, "http://zunelo.localhost/",
                          R"(["plugin:echo|run",1,2,{},null,"0123456789abcdefghij"])",
                          std::nullopt);
  EXPECT_FALSE(ran);
}

TEST(FallbackHandlerTest, CallsCarryTheFrameUrlAsOriginAndTheirHeaders) {
  std::string page_url;
  // Stands in for the real authorizer to record what it is told about the page. The URL is copied
  // into a string owned by the test, so it can be compared after the call has returned.
  const AuthorizeFn authorize = [&](const CallFacts& f,
                                    const ServiceLookup&) -> Result<Authorized> {
    page_url = std::string(f.page_url);
    return Authorized{true, "echo", "run", {}};
  };
  std::optional<Invoke> seen;
  BridgeHost host{kTestKey, authorize, testing::single_service("echo", [&](Invoke i) {
                    // Respond has to come before the move: afterwards the invoke's contents belong
                    // to `seen`, and `i` can no longer be relied on to answer.
                    i.respond(testing::ok_json("\"done\""));
                    seen = std::move(i);
                  })};
  auto log = std::make_shared<testing::ScriptLog>();
  handle_fallback_message(
      host, "https://merchant.example/a?b='c'",
      R"({"cmd":"plugin:echo|run","callback":5,"error":6,"payload":{"k":"\u2028"},)"
      R"("options":{"headers":{"X-A":"1"}},"__ZUNELO_INVOKE_KEY__":"0123456789abcdefghij"})",
      testing::recording_webview(log));
  // The query and its quotes arrive unchanged, so the authorizer sees the full frame URL and not
  // just scheme and host.
  EXPECT_EQ(page_url, "https://merchant.example/a?b='c'");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->headers, (Headers{{"X-A", "1"}}));
  // The message spells U+2028 as an escape, while this ordinary literal holds the character
  // itself, which is how the serializer writes it back.
  EXPECT_EQ(boost::json::serialize(std::get<boost::json::value>(seen->body)), "{\"k\":\"\u2028\"}");
  // A successful answer goes to the `callback` id, 5; the `error` id, 6, stays unused.
  EXPECT_EQ(log->taken(),
            std::vector<std::string>{"window.__ZUNELO_BRIDGE__.runCallback(5, \"done\")"});
}

// The key sent here differs from the accepted one only in the case of its last letter, so a
// comparison that ignored case or checked just a prefix would let the call through. Not even the
// error callback runs; the refusal shows only on stderr.
TEST(FallbackHandlerTest, WrongKeyRunsNoCallback) {
  auto log = std::make_shared<testing::ScriptLog>();
  bool ran = false;
  BridgeHost host{kTestKey, testing::AllowAll{}.fn(),
                  testing::single_service("echo", [&](const Invoke&) { ran = true; })};
  ::testing::internal::CaptureStderr();
  handle_fallback_message(host, "http://zunelo.localhost/",
                          R"(["plugin:echo|run",1,2,{},null,"0123456789abcdefghiJ"])",
                          testing::recording_webview(log));
  const std::string diagnostic = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(log->taken().empty());
  EXPECT_EQ(std::count(diagnostic.begin(), diagnostic.end(), '\n'), 1);
  // Searches for the 19 characters that the wrong and the right key share, so a leak of either one
  // into the diagnostic is caught.
  EXPECT_EQ(diagnostic.find("0123456789abcdefghi"), std::string::npos);
}

TEST(FallbackHandlerTest, AMessageDroppedForItsKeyIsLetGoWithAnEmptyReply) {
  // The engine side keeps every message until its answer comes: a dropped one gets an empty
  // one, which runs nothing.
  std::vector<std::string> replies;
  // No services are needed, because the message is dropped at the key check. Stderr is captured
  // only to keep the diagnostic out of the test output.
  BridgeHost host{kTestKey, testing::AllowAll{}.fn(), {}};
  ::testing::internal::CaptureStderr();
  handle_fallback_message(host, "http://zunelo.localhost/",
                          R"(["plugin:echo|run",1,2,{},null,"0123456789abcdefghiJ"])",
                          testing::recording_webview(std::make_shared<testing::ScriptLog>()),
                          [&](std::string script) { replies.push_back(std::move(script)); });
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(replies, std::vector<std::string>{""});
}

// Work handed off the loop thread, run when the test says.
struct ManualOffload {
  std::vector<std::pair<std::function<void()>, std::function<void()>>> jobs;
  Offload fn() {
    return [this](std::function<void()> work, std::function<void()> done) {
      jobs.emplace_back(std::move(work), std::move(done));
    };
  }
};

// Messages of one frame keep their order even when an earlier one is parsed elsewhere, and other
// frames do not wait for it.
TEST(FallbackChannelTest, LongMessagesAreParsedOffTheLoopAndTooLongOnesNotAtAll) {
  std::vector<std::string> ran;
  BridgeHost host{kTestKey, testing::AllowAll{}.fn(),
                  testing::single_service("echo", [&](Invoke invoke) {
                    const auto& body = std::get<boost::json::value>(invoke.body);
                    ran.push_back(std::string(body.at("n").as_string()));
                    invoke.respond(testing::ok_json("null"));
                  })};
  ManualOffload offload;
  FallbackChannel channel(host, offload.fn());
  std::vector<std::string> replies;
  // The padding sets the size of the message. The text around it adds more bytes, so a padding
  // equal to a limit already puts the whole message over that limit.
  auto send = [&](std::string frame, const std::string& n, std::size_t padding) {
    const std::string text = R"({"cmd":"plugin:echo|run","callback":1,"error":2,"payload":{"n":")" +
                             n + R"(","pad":")" + std::string(padding, 'x') +
                             R"("},"__ZUNELO_INVOKE_KEY__":"0123456789abcdefghij"})";
    channel.handle(std::move(frame), text,
                   testing::recording_webview(std::make_shared<testing::ScriptLog>()),
                   [&](std::string script) { replies.push_back(std::move(script)); });
  };
  send("http://a.example/", "a-long", kInlineDecodeLimit);
  send("http://a.example/", "a-short", 0);
  send("http://b.example/", "b-short", 0);
  // a-long is waiting for its job, and a-short is held back behind it although it is short enough
  // to be parsed at once. b-short belongs to another frame and has already run.
  EXPECT_EQ(ran, (std::vector<std::string>{"b-short"}));
  ASSERT_EQ(offload.jobs.size(), 1u);
  offload.jobs[0].first();
  // Completion runs a-long and then releases a-short, which needed no job of its own. Each of the
  // three messages has then had one reply.
  offload.jobs[0].second();
  EXPECT_EQ(ran, (std::vector<std::string>{"b-short", "a-long", "a-short"}));
  EXPECT_EQ(replies.size(), 3u);

  replies.clear();
  // A message over the upper limit is still answered, with a script that logs the refusal. The job
  // count stays at 1, the job that has already finished, and the limit of 16777216 bytes is 16 *
  // 1024 * 1024.
  send("http://a.example/", "too-long", kMaxCallBody);
  EXPECT_EQ(offload.jobs.size(), 1u);  // nothing more to parse
  EXPECT_EQ(ran.size(), 3u);
  EXPECT_EQ(replies, std::vector<std::string>{detail::too_long_script()});
  EXPECT_EQ(detail::too_long_script(),
            "console.error(\"Zunelo: a message larger than the limit of 16777216 bytes was not "
            "read\")");
}

// Checks which script each kind of answer turns into, with 10 as the success callback and 20 as
// the error callback. The flag may_use_channel says whether a large result may be parked in the
// store for the page to fetch; when it is false, everything is written into the script whatever
// its size.
TEST(FallbackResponderTest, AnswersBecomeCallbackCalls) {
  // One number of 9000 digits, far beyond the range of a double. The blocked case expects it back
  // digit for digit, so the responder must pass JSON text on without parsing and rewriting it.
  const std::string big_json = "[" + std::string(9000, '1') + "]";
  // The length keeps the leading NUL. The apostrophe is byte 39, and it would end the quoted
  // JSON.parse argument if it were not written as a number.
  const std::string small_bytes("\x00\xFF'", 3);
  const std::string big_bytes(1024, 'a');
  struct Case {
    std::string name;
    InvokeResponse answer;
    bool may_use_channel;
    std::string script;  // expected; "{d}" stands for the first data id of a fresh store
  };
  // An empty JSON text would leave the callback without an argument, so it is turned into an error
  // on callback 20. The message names the callback the value was meant for: 20 for an empty error
  // value, 10 for an empty result.
  const Case cases[] = {
      {"error", InvokeResponse::error("no \"way\""), true,
       R"(window.__ZUNELO_BRIDGE__.runCallback(20, "no \"way\""))"},
      {"empty error value", InvokeResponse::error_json(""), true,
       R"(window.__ZUNELO_BRIDGE__.runCallback(20, "cannot deliver an empty JSON text to callback 20"))"},
      {"bytes blocked", InvokeResponse::bytes(small_bytes), false,
       "window.__ZUNELO_BRIDGE__.runCallback(10, JSON.parse('[0,255,39]'))"},
      {"bytes via channel, small", InvokeResponse::bytes(small_bytes), true,
       "window.__ZUNELO_BRIDGE__.runCallback(10, new Uint8Array([0,255,39]).buffer)"},
      {"bytes via channel, large", InvokeResponse::bytes(big_bytes), true,
       "window.__ZUNELO_BRIDGE__.invoke('plugin:zunelo-channel|fetch', null, { headers: { "
       "'Zunelo-Channel-Id': '{d}' } }).then((response) => "
       "window.__ZUNELO_BRIDGE__.runCallback(10, response)).catch(console.error)"},
      // Objects and arrays go through JSON.parse, which keeps a "__proto__" member a member.
      {"json object via channel", testing::ok_json("{\"__proto__\":\"</script>\"}"), true,
       "window.__ZUNELO_BRIDGE__.runCallback(10, JSON.parse('{\"__proto__\":\"</script>\"}'))"},
      {"json object blocked", testing::ok_json("{\"__proto__\":{}}"), false,
       "window.__ZUNELO_BRIDGE__.runCallback(10, JSON.parse('{\"__proto__\":{}}'))"},
      {"json large via channel", InvokeResponse::json(big_json), true,
       "window.__ZUNELO_BRIDGE__.invoke('plugin:zunelo-channel|fetch', null, { headers: { "
       "'Zunelo-Channel-Id': '{d}' } }).then((response) => "
       "window.__ZUNELO_BRIDGE__.runCallback(10, response)).catch(console.error)"},
      {"json large blocked", InvokeResponse::json(big_json), false,
       "window.__ZUNELO_BRIDGE__.runCallback(10, JSON.parse('" + big_json + "'))"},
      {"json string", testing::ok_json("\"it's\""), true,
       "window.__ZUNELO_BRIDGE__.runCallback(10, \"it's\")"},
      {"json number", testing::ok_json("3"), true, "window.__ZUNELO_BRIDGE__.runCallback(10, 3)"},
      {"empty json", testing::ok_json(""), true,
       R"(window.__ZUNELO_BRIDGE__.runCallback(20, "cannot deliver an empty JSON text to callback 10"))"},
  };
  for (const auto& c : cases) {
    // A new store for each case makes the data id predictable, so that no case depends on those
    // before it.
    ChannelDataStore store;
    auto log = std::make_shared<testing::ScriptLog>();
    Responder respond = detail::fallback_responder(testing::recording_webview(log), 10, 20,
                                                   c.may_use_channel, store);
    respond(c.answer);
    auto scripts = log->taken();
    // Puts the placeholder in place of the data id, so the scripts can be compared with the fixed
    // texts above.
    for (auto& script : scripts) script = testing::data_id_of(script).second;
    EXPECT_EQ(scripts, std::vector<std::string>{c.script}) << c.name;
  }
}

TEST(FallbackResponderTest, BlockedOrFetchCallsNeverParkResults) {
  // A page that gave up the endpoint cannot fetch, and a fetch's own result must not park again.
  const std::string big = "{\"a\":\"" + std::string(20000, 'x') + "\"}";
  // Each round has just one reason not to park: first the page's blocked flag with an ordinary
  // command, then the fetch command with the flag off. The result is about 20000 characters long,
  // more than the 9002 that are parked in the responder test when the channel may be used.
  for (bool blocked : {true, false}) {
    const std::string command = blocked ? "plugin:echo|run" : "plugin:zunelo-channel|fetch";
    auto log = std::make_shared<testing::ScriptLog>();
    BridgeHost host{
        kTestKey, testing::AllowAll{}.fn(), [&](std::string_view) -> std::optional<CommandTarget> {
          return CommandTarget{[](std::string_view) { return true; },
                               [&](const Invoke& i) { i.respond(InvokeResponse::json(big)); }};
        }};
    const std::string text =
        R"({"cmd":")" + command +
        R"(","callback":1,"error":2,"payload":{},"options":{"customProtocolIpcBlocked":)" +
        (blocked ? "true" : "false") + R"(},"__ZUNELO_INVOKE_KEY__":"0123456789abcdefghij"})";
    handle_fallback_message(host, "http://zunelo.localhost/", text,
                            testing::recording_webview(log));
    const auto scripts = log->taken();
    ASSERT_EQ(scripts.size(), 1u) << command;
    // Only the start is compared, and a failure prints just 80 characters, since the script
    // contains the whole large result.
    EXPECT_TRUE(scripts[0].starts_with("window.__ZUNELO_BRIDGE__.runCallback(1, JSON.parse('"))
        << scripts[0].substr(0, 80);
  }
}

}  // namespace
}  // namespace zunelo::bridge
