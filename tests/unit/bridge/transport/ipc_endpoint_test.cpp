/*
 * Drives the IPC endpoint from raw request to response, with a scripted service in place of real
 * command handlers. A request has its method, web view and headers checked, then its body decoded,
 * then its key and permission judged, and what survives reaches the handler, whose answer becomes
 * the response. Most tests start from one good request and change a single part, so that a failure
 * points at one rule. Later tests split the path into screening the head and handling the body,
 * and hold back the offloaded decoding to observe call order. A handler's answer may come at once
 * or later from another thread, but it is delivered once.
 */
#include "bridge/transport/ipc_endpoint.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <future>
#include <optional>
#include <thread>
#include <utility>

#include "bridge/command_name.hpp"
#include "bridge/transport/call_order.hpp"
#include "bridge/transport/json_text.hpp"
#include "platform/scheme.hpp"
#include "support/bridge_transport.hpp"

namespace zunelo::bridge {
namespace {

using platform::Headers;
using platform::SchemeRequest;
using platform::SchemeResponse;
using testing::kTestKey;

// Header lookups go through find_header so these tests do not care about header order.
std::string header(const SchemeResponse& response, std::string_view name) {
  // Names are compared byte for byte and the first match wins, so response headers have to be
  // spelled as the tests spell them. The marker value keeps a missing header distinct from one
  // that is present but empty.
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "<absent>";
}

// The baseline that passes the checks: its path decodes to plugin:echo|run, and the content type,
// key, origin and both ids are well formed. The tests derive their bad requests from it, so a
// change here shifts what they prove.
SchemeRequest good_request() {
  return SchemeRequest{"POST",
                       "ipc://localhost/plugin%3Aecho%7Crun",
                       {{"Content-Type", "application/json"},
                        {"Zunelo-Invoke-Key", kTestKey},
                        {"Origin", "http://zunelo.localhost"},
                        {"Zunelo-Callback", "11"},
                        {"Zunelo-Error", "12"}},
                       R"({"a":1})"};
}

// Drops each header spelled exactly like the name, then appends the new value at the end, or
// appends nothing when the value is nullopt. The request is taken by value, so a shared base stays
// as it was.
SchemeRequest with_header(SchemeRequest request, std::string name,
                          std::optional<std::string> value) {
  std::erase_if(request.headers, [&](const auto& h) { return h.first == name; });
  if (value) request.headers.emplace_back(std::move(name), std::move(*value));
  return request;
}

// What one request led to. An empty invoke means the handler did not run, which is how the tests
// tell a refused call from one that was carried out.
struct Served {
  std::optional<SchemeResponse> response;
  std::optional<Invoke> invoke;
  int answers = 0;
};

// Serves `request` with an echo service that answers with `answer` (or not at all).
Served serve(SchemeRequest request, std::optional<InvokeResponse> answer = std::nullopt) {
  // The callbacks below refer to this function's locals, so a handler used here has to answer
  // before serve returns.
  Served served;
  testing::AllowAll allow;
  BridgeHost host{kTestKey, allow.fn(), testing::single_service("echo", [&](Invoke invoke) {
                    // Copied before the invoke is moved into the result, because the moved-from
                    // object can no longer be relied on to hold its responder.
                    auto respond = invoke.respond;
                    served.invoke = std::move(invoke);
                    // Without an answer the call is left open, and the response stays empty if the
                    // request got as far as the handler.
                    if (answer) respond(*answer);
                  })};
  auto log = std::make_shared<testing::ScriptLog>();
  handle_ipc_request(host, std::move(request), testing::recording_webview(log),
                     [&](SchemeResponse response) {
                       ++served.answers;
                       served.response = std::move(response);
                     });
  return served;
}

// Most rows break one header of the good request. Rows that break two show which check comes
// first: content type before key, and key before origin.
TEST(IpcEndpointTest, PostParseFailuresInTheirOrder) {
  const auto base = good_request();
  struct Case {
    std::string name;
    SchemeRequest request;
    std::string body;
  };
  const std::string deep_ok(kMaxJsonDepth + 1, '[');
  // Each id header can fail in three ways, each with its own message: absent, not text, or text
  // that is not a 32-bit decimal. The bytes EF BC 91 are a full-width digit one, so that row stops
  // at the text check, while 4294967296 is plain text and stops at the number check.
  const Case cases[] = {
      {"bad content type", with_header(base, "Content-Type", "not a type"), "unknown content type"},
      {"content type with slash only", with_header(base, "Content-Type", "/json"),
       "unknown content type"},
      // The content type comes before every other check.
      {"bad content type and no key",
       with_header(with_header(base, "Content-Type", "x"), "Zunelo-Invoke-Key", std::nullopt),
       "unknown content type"},
      {"no key", with_header(base, "Zunelo-Invoke-Key", std::nullopt),
       "missing Zunelo-Invoke-Key header"},
      {"no key and no origin",
       with_header(with_header(base, "Zunelo-Invoke-Key", std::nullopt), "Origin", std::nullopt),
       "missing Zunelo-Invoke-Key header"},
      {"key not text", with_header(base, "Zunelo-Invoke-Key", "k\xC3\xA9y"),
       "Zunelo invoke key header value must be a string"},
      {"key with DEL", with_header(base, "Zunelo-Invoke-Key", "key\x7F"),
       "Zunelo invoke key header value must be a string"},
      {"no origin", with_header(base, "Origin", std::nullopt), "missing Origin header"},
      {"origin not text", with_header(base, "Origin", std::string("http://a\0b", 10)),
       "Origin header value must be a string"},
      {"opaque origin", with_header(base, "Origin", "null"), "Origin header is not a valid URL"},
      {"origin markup", with_header(base, "Origin", "</script>"),
       "Origin header is not a valid URL"},
      {"origin empty", with_header(base, "Origin", ""), "Origin header is not a valid URL"},
      {"no callback", with_header(base, "Zunelo-Callback", std::nullopt),
       "missing Zunelo-Callback header"},
      {"callback not text", with_header(base, "Zunelo-Callback", "\xEF\xBC\x91"),
       "Zunelo callback header value must be a string"},
      {"callback word", with_header(base, "Zunelo-Callback", "abc"),
       "Zunelo callback header value must be a numeric string"},
      {"callback negative", with_header(base, "Zunelo-Callback", "-1"),
       "Zunelo callback header value must be a numeric string"},
      {"callback above u32", with_header(base, "Zunelo-Callback", "4294967296"),
       "Zunelo callback header value must be a numeric string"},
      {"callback spaced", with_header(base, "Zunelo-Callback", " 1"),
       "Zunelo callback header value must be a numeric string"},
      {"callback fraction", with_header(base, "Zunelo-Callback", "1.0"),
       "Zunelo callback header value must be a numeric string"},
      {"callback empty", with_header(base, "Zunelo-Callback", ""),
       "Zunelo callback header value must be a numeric string"},
      {"callback bare plus", with_header(base, "Zunelo-Callback", "+"),
       "Zunelo callback header value must be a numeric string"},
      {"no error id", with_header(base, "Zunelo-Error", std::nullopt),
       "missing Zunelo-Error header"},
      {"error not text", with_header(base, "Zunelo-Error", "1\n"),
       "Zunelo error header value must be a string"},
      {"error quote", with_header(base, "Zunelo-Error", "\"1\""),
       "Zunelo error header value must be a numeric string"},
      {"json with charset", with_header(base, "Content-Type", "application/json; charset=utf-8"),
       "content type application/json; charset=utf-8 is not implemented"},
      {"bytes with parameter",
       with_header(base, "Content-Type", "application/octet-stream; x=\"a'b\""),
       "content type application/octet-stream; x=\"a'b\" is not implemented"},
      {"text", with_header(base, "Content-Type", "text/plain"),
       "content type text/plain is not implemented"},
  };
  for (const auto& c : cases) {
    // The service would answer ok if it were reached, so a 500 shows that the request was stopped
    // before it.
    Served served = serve(c.request, testing::ok_json("null"));
    ASSERT_TRUE(served.response) << c.name;
    EXPECT_EQ(served.response->status, 500) << c.name;
    EXPECT_EQ(served.response->body, c.body) << c.name;
    EXPECT_EQ(header(*served.response, "Content-Type"), "text/plain") << c.name;
    // A handler's result carries this header with ok or error. A request that fails the checks
    // must come back without it, so the page can tell the two apart.
    EXPECT_EQ(header(*served.response, "Zunelo-Response"), "<absent>") << c.name;
    EXPECT_EQ(header(*served.response, "Access-Control-Allow-Origin"), "*") << c.name;
    EXPECT_FALSE(served.invoke) << c.name;
  }
}

TEST(IpcEndpointTest, JsonBodyFailuresCarryTheParserMessage) {
  // The row with a raw NUL passes its length of 9 explicitly. Built from the literal alone, the
  // string would end at the NUL and test a truncated body instead.
  const std::string bodies[] = {
      "{'a':1}",
      "{\"a\":",
      "[1,2]]",
      "\"\xFF\xFE\"",                          // invalid UTF-8 inside a string
      std::string("{\"a\":\"\0\"}", 9),        // raw NUL in a string
      std::string(kMaxJsonDepth + 1, '['),     // one level too deep
      std::string(200000, '[') + "</script>",  // far too deep: refused without recursing
  };
  for (const auto& body : bodies) {
    auto request = good_request();
    request.body = body;
    Served served = serve(request, testing::ok_json("null"));
    ASSERT_TRUE(served.response);
    EXPECT_EQ(served.response->status, 500);
    // The expected text is taken from the parser itself, so the test ties the endpoint to the
    // parser's message without fixing its wording.
    auto expected = parse_json(body);
    ASSERT_FALSE(expected);
    EXPECT_EQ(served.response->body, expected.error().message);
    EXPECT_FALSE(served.response->body.empty());
  }
}

TEST(IpcEndpointTest, DeepestAcceptedBodyReachesTheHandler) {
  auto request = good_request();
  // Exactly at the limit: kMaxJsonDepth opening brackets, each of them closed. One more opening
  // bracket is refused in the test above, so the two tests hold the boundary from both sides.
  request.body = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  Served served = serve(request, testing::ok_json("null"));
  ASSERT_TRUE(served.invoke);
  EXPECT_TRUE(std::get<boost::json::value>(served.invoke->body).is_array());
}

TEST(IpcEndpointTest, BodyKindFollowsTheContentType) {
  // Starts with a NUL and a byte that is not UTF-8, so it could not pass as JSON. Arriving
  // unchanged proves that byte bodies are neither parsed nor cut at the NUL.
  const std::string raw("\0\xFF{\"a\"}", 7);
  struct Case {
    std::optional<std::string> content_type;
    std::string body;
    Body expected;
  };
  // A missing content type means bytes, and the JSON type is matched without regard to case. An
  // empty JSON body becomes an empty object, not a parse error, while an empty byte body stays
  // empty.
  const Case cases[] = {
      {std::nullopt, raw, Bytes{raw}},
      {"application/octet-stream", raw, Bytes{raw}},
      {"application/octet-stream", "", Bytes{""}},
      // Not text: taken as absent, so bytes.
      {"application/json\x01", "{}", Bytes{"{}"}},
      {"application/json", "", boost::json::object()},
      {"Application/JSON", "[1]", boost::json::array{1}},
      {"application/json", "\"\xE2\x80\xA8</script>'\"", boost::json::string("\u2028</script>'")},
  };
  for (const auto& c : cases) {
    auto request = with_header(good_request(), "Content-Type", c.content_type);
    request.body = c.body;
    Served served = serve(request, testing::ok_json("null"));
    ASSERT_TRUE(served.invoke) << c.body;
    EXPECT_EQ(served.invoke->body, c.expected) << c.body;
  }
}

TEST(IpcEndpointTest, HeaderNamesAreMatchedWithoutCase) {
  // The ids also use the edges of the number rule: a leading plus and zero are both accepted.
  SchemeRequest request{"POST",
                        "ipc://localhost/plugin%3Aecho%7Crun",
                        {{"content-type", "application/json"},
                         {"ZUNELO-INVOKE-KEY", kTestKey},
                         {"origin", "http://zunelo.localhost"},
                         {"zunelo-callback", "+7"},
                         {"Zunelo-error", "0"}},
                        "{}"};
  Served served = serve(request, testing::ok_json("null"));
  ASSERT_TRUE(served.invoke);
  // The path decodes to plugin:echo|run. The part up to the bar picks the service, and the handler
  // is given what follows it.
  EXPECT_EQ(served.invoke->command, "run");
  // The handler sees every request header, as sent.
  EXPECT_EQ(served.invoke->headers, request.headers);
}

TEST(IpcEndpointTest, CommandNameComesFromThePathOfEitherUrlStyle) {
  struct Case {
    std::string url;
    std::string command;
  };
  // Query and fragment are cut off, so the %41 in the query never reaches the name, and a URL
  // without a path gives an empty name. An encoded slash stays part of the name. In the ill-formed
  // rows, E2 82 is the start of one character and gives one U+FFFD, while ED cannot be followed by
  // A0, so ED A0 80 gives three. C3 28 loses only the C3, since 28 is a parenthesis in its own
  // right.
  const Case cases[] = {
      {"ipc://localhost/plugin%3Anotification%7Cnotify", "plugin:notification|notify"},
      {"http://ipc.localhost/plugin%3Anotification%7Cnotify", "plugin:notification|notify"},
      {"https://ipc.localhost/greet", "greet"},
      {"ipc://localhost/cmd?x=%41#frag", "cmd"},
      {"ipc://localhost", ""},
      {"ipc://localhost/", ""},
      {"ipc://localhost/%27%22%5C%3C%2Fscript%3E", "'\"\\</script>"},
      {"ipc://localhost/%E2%80%A8%E2%80%A9", "\u2028\u2029"},
      {"ipc://localhost/%F0%9F%98%80", "\U0001F600"},
      {"ipc://localhost/%00x", std::string("\0x", 2)},
      // Bytes that are not UTF-8 become U+FFFD, one per maximal ill-formed part.
      {"ipc://localhost/a%FFb", "a\uFFFDb"},
      {"ipc://localhost/%E2%82", "\uFFFD"},
      {"ipc://localhost/%C3%28", "\uFFFD("},
      {"ipc://localhost/%C0%AF", "\uFFFD\uFFFD"},
      {"ipc://localhost/%ED%A0%80", "\uFFFD\uFFFD\uFFFD"},
      // Malformed escapes are kept as written.
      {"ipc://localhost/a%2", "a%2"},
      {"ipc://localhost/a%zz", "a%zz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::command_from_url(c.url), c.command) << c.url;
  }
}

TEST(IpcEndpointTest, EncodedCommandIsDispatchedByItsDecodedName) {
  auto request = good_request();
  request.url = "ipc://localhost/plugin%3Anotification%7Cnotify";
  std::optional<Invoke> seen;
  testing::AllowAll allow;
  BridgeHost host{kTestKey, allow.fn(), testing::single_service("notification", [&](Invoke i) {
                    // Answered before the invoke is moved away, since afterwards its responder
                    // could not be counted on.
                    i.respond(testing::ok_json("null"));
                    seen = std::move(i);
                  })};
  handle_ipc_request(host, request,
                     testing::recording_webview(std::make_shared<testing::ScriptLog>()),
                     [](const SchemeResponse&) {});
  ASSERT_EQ(allow.asked->size(), 1u);
  // Permission is asked once, for the full decoded name. The handler then sees only the short one,
  // so a permission rule has to be written against the long form.
  EXPECT_EQ(allow.asked->front(), "plugin:notification|notify");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->command, "notify");
}

TEST(IpcEndpointTest, PreflightAndOtherMethods) {
  auto options = good_request();
  options.method = "OPTIONS";
  options.headers.clear();  // preflights carry none of the bridge headers
  Served preflight = serve(options);
  ASSERT_TRUE(preflight.response);
  EXPECT_EQ(preflight.response->status, 200);
  EXPECT_EQ(preflight.response->body, "");
  EXPECT_EQ(header(*preflight.response, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(header(*preflight.response, "Access-Control-Expose-Headers"), "Zunelo-Response");
  EXPECT_EQ(header(*preflight.response, "Access-Control-Allow-Headers"), "*");
  // The preflight answer has no body and so names no content type.
  EXPECT_EQ(header(*preflight.response, "Content-Type"), "<absent>");

  // Methods are compared exactly: lower-case post is refused like any other unknown method, and so
  // is an empty one. The rest of the request is good, so the method alone decides.
  for (const std::string& method :
       std::vector<std::string>{"GET", "PUT", "DELETE", "HEAD", "post", ""}) {
    auto request = good_request();
    request.method = method;
    Served served = serve(request, testing::ok_json("null"));
    ASSERT_TRUE(served.response) << method;
    EXPECT_EQ(served.response->status, 405) << method;
    EXPECT_EQ(served.response->body, "only POST and OPTIONS are allowed");
    EXPECT_EQ(header(*served.response, "Content-Type"), "text/plain");
    EXPECT_EQ(header(*served.response, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(header(*served.response, "Access-Control-Expose-Headers"), "Zunelo-Response");
    EXPECT_FALSE(served.invoke);
  }
}

TEST(IpcEndpointTest, PostFromAGoneWebviewIsRefused) {
  std::optional<SchemeResponse> got;
  // No service is registered here, because the call has to fail before one would be looked up.
  BridgeHost host{kTestKey, testing::AllowAll{}.fn(), {}};
  handle_ipc_request(host, good_request(), std::nullopt, [&](const SchemeResponse& r) { got = r; });
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 500);
  EXPECT_EQ(got->body, "failed to acquire webview reference");
  EXPECT_EQ(header(*got, "Access-Control-Allow-Origin"), "*");
}

TEST(IpcEndpointTest, AnswersFollowTheResponseTable) {
  struct Case {
    InvokeResponse answer;
    std::string content_type;
    std::string status_header;
  };
  // An error from the handler still travels as HTTP 200, and only Zunelo-Response tells it from a
  // success. The byte row holds a NUL and an invalid UTF-8 byte, so comparing the bodies also
  // shows that nothing is cut or re-encoded.
  const Case cases[] = {
      {testing::ok_json("{\"x\":\"</script>\u2028\"}"), "application/json", "ok"},
      {InvokeResponse::bytes(std::string("\0\x01\xFF", 3)), "application/octet-stream", "ok"},
      {InvokeResponse::error("it's \"bad\"\\"), "application/json", "error"},
  };
  for (const auto& c : cases) {
    Served served = serve(good_request(), c.answer);
    ASSERT_TRUE(served.response);
    EXPECT_EQ(served.response->status, 200);
    EXPECT_EQ(served.response->body, c.answer.data);
    EXPECT_EQ(header(*served.response, "Content-Type"), c.content_type);
    EXPECT_EQ(header(*served.response, "Zunelo-Response"), c.status_header);
    EXPECT_EQ(header(*served.response, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(header(*served.response, "Access-Control-Expose-Headers"), "Zunelo-Response");
  }
}

TEST(IpcEndpointTest, WrongKeyIsDroppedWithAnEmptyAnswer) {
  // Covers a key of the same length as well as shorter, longer and empty ones. An empty key counts
  // as wrong, not missing: it gets 204, where an absent header gets 500.
  const std::string keys[] = {
      "0123456789abcdefghiJ",   // one character off
      "0123456789abcdefghi",    // one shorter
      "0123456789abcdefghijk",  // one longer
      "",
  };
  for (const auto& key : keys) {
    ::testing::internal::CaptureStderr();
    // Here answers serves as a flag: the handler sets it to 99, a value it cannot have otherwise,
    // since the response callback below does not count.
    Served served;
    // A new host for each key. The warning comes once per host, as the flood test below shows, so
    // a shared host would leave the later rounds without the line they look for.
    BridgeHost host{kTestKey, testing::AllowAll{}.fn(),
                    testing::single_service("echo", [&](const Invoke&) { served.answers = 99; })};
    handle_ipc_request(host, with_header(good_request(), "Zunelo-Invoke-Key", key),
                       testing::recording_webview(std::make_shared<testing::ScriptLog>()),
                       [&](SchemeResponse r) { served.response = std::move(r); });
    const std::string diagnostic = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(served.answers, 99) << "handler ran for key " << key;
    // Finished, so that the engine lets go of it, but with nothing the transport would take
    // for an answer.
    ASSERT_TRUE(served.response) << key;
    EXPECT_EQ(served.response->status, 204);
    EXPECT_EQ(served.response->body, "");
    EXPECT_EQ(header(*served.response, "Zunelo-Response"), "<absent>");
    EXPECT_EQ(header(*served.response, "Access-Control-Allow-Origin"), "*");
    EXPECT_NE(diagnostic.find("invoke key"), std::string::npos);
    EXPECT_EQ(std::count(diagnostic.begin(), diagnostic.end(), '\n'), 1) << diagnostic;
    // Neither the real key nor the one that was sent may show up in the log line.
    EXPECT_EQ(diagnostic.find(kTestKey), std::string::npos) << diagnostic;
    // The empty key is left out because searching for an empty string succeeds at position 0,
    // which would fail the check whatever the log says.
    if (!key.empty()) {
      EXPECT_EQ(diagnostic.find(key), std::string::npos) << diagnostic;
    }
  }
}

TEST(IpcEndpointTest, AFloodOfWrongKeysLeavesOneLine) {
  // One host serves the whole loop, so whatever limits the warning has to last from one request to
  // the next.
  BridgeHost host{kTestKey, testing::AllowAll{}.fn(), {}};
  ::testing::internal::CaptureStderr();
  int dropped = 0;
  for (int i = 0; i < 1000; ++i) {
    // Each request still gets its own 204. The limit applies to the log, not to the answers.
    handle_ipc_request(host, with_header(good_request(), "Zunelo-Invoke-Key", "x"),
                       testing::recording_webview(std::make_shared<testing::ScriptLog>()),
                       [&](const SchemeResponse& r) { dropped += r.status == 204; });
  }
  const std::string diagnostic = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(dropped, 1000);
  EXPECT_EQ(std::count(diagnostic.begin(), diagnostic.end(), '\n'), 1) << diagnostic;
}

TEST(IpcEndpointTest, ABodyOverTheLimitIsRefusedUnreadAfterTheHeaders) {
  auto too_long = good_request();
  // An empty JSON body would normally be read as an empty object and the call would run. The flag
  // alone has to stop it, which is why the body is cleared here.
  too_long.body.clear();
  too_long.body_too_long = true;
  Served served = serve(too_long, testing::ok_json("null"));
  ASSERT_TRUE(served.response);
  EXPECT_EQ(served.response->status, 500);
  EXPECT_EQ(served.response->body, "request body larger than the limit of 16777216 bytes");
  EXPECT_EQ(header(*served.response, "Content-Type"), "text/plain");
  EXPECT_FALSE(served.invoke);
  // The headers are checked first, as for any body.
  Served no_key = serve(with_header(too_long, "Zunelo-Invoke-Key", std::nullopt));
  // With both faults present the header message wins, so the size of a body is not reported for a
  // request whose headers are already bad.
  ASSERT_TRUE(no_key.response);
  EXPECT_EQ(no_key.response->body, "missing Zunelo-Invoke-Key header");
}

TEST(IpcEndpointTest, ABodyCutShortByAFailedReadIsRefused) {
  auto cut = good_request();
  // Parsed, this fragment would give a syntax error. The message expected below shows that the
  // read failure is reported instead, and that the partial body is not handed to the parser.
  cut.body = R"({"a")";
  cut.body_unreadable = true;
  Served served = serve(cut, testing::ok_json("null"));
  ASSERT_TRUE(served.response);
  EXPECT_EQ(served.response->status, 500);
  EXPECT_EQ(served.response->body, "failed to read the request body");
  EXPECT_FALSE(served.invoke);
}

// Before a body is read the endpoint answers what the head alone decides, as handle() would,
// and lets a call without the key go unread; a call that may run waits for its body.
TEST(IpcEndpointTest, TheHeadIsScreenedBeforeTheBodyIsRead) {
  auto with_method = [](std::string method) {
    auto request = good_request();
    request.method = std::move(method);
    return request;
  };
  struct Case {
    std::string name;
    SchemeRequest head;
    bool webview_alive;
    std::optional<int> status;  // none: the body is to be read
    std::string body;
  };
  // The last row is the one where screening has no verdict: the method, web view and key are all
  // good, so the result must be empty and the caller goes on to read the body.
  const Case cases[] = {
      {"preflight", with_method("OPTIONS"), true, 200, ""},
      {"other method", with_method("PUT"), true, 405, "only POST and OPTIONS are allowed"},
      {"gone web view", good_request(), false, 500, "failed to acquire webview reference"},
      {"no key", with_header(good_request(), "Zunelo-Invoke-Key", std::nullopt), true, 500,
       "missing Zunelo-Invoke-Key header"},
      {"wrong key", with_header(good_request(), "Zunelo-Invoke-Key", "x"), true, 204, ""},
      {"right key", good_request(), true, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Screening must not run the handler, not even for the row with the right key, so the count
    // has to stay at zero throughout.
    int ran = 0;
    BridgeHost host{kTestKey, testing::AllowAll{}.fn(),
                    testing::single_service("echo", [&](const Invoke&) { ++ran; })};
    IpcEndpoint endpoint(host);
    auto webview =
        c.webview_alive
            ? std::optional(testing::recording_webview(std::make_shared<testing::ScriptLog>()))
            : std::nullopt;
    auto head = c.head;
    // Screening happens before the body exists, so the head is passed without one. The good
    // request's own body would otherwise hide a dependence on it.
    head.body.clear();
    ::testing::internal::CaptureStderr();
    // Stderr is captured around this call only to keep the wrong-key warning out of the test
    // output; its text is not examined here.
    const auto screened = endpoint.screen(head, webview);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ran, 0);
    // Both have to be empty or both filled. Once that holds, the status can be read below without
    // a further check.
    ASSERT_EQ(screened.has_value(), c.status.has_value());
    if (!screened) continue;
    EXPECT_EQ(screened->status, *c.status);
    EXPECT_EQ(screened->body, c.body);
    EXPECT_EQ(header(*screened, "Access-Control-Allow-Origin"), "*");
  }
}

TEST(IpcEndpointTest, AWrongKeyIsLetGoWhateverItsBody) {
  // Unread, even a body that would not parse: only a caller holding the key learns what the
  // endpoint makes of a body.
  BridgeHost host{kTestKey, testing::AllowAll{}.fn(), {}};
  IpcEndpoint endpoint(host);
  auto head = with_header(good_request(), "Zunelo-Invoke-Key", "x");
  // What stands here must make no difference to screening. The order that applies once a body has
  // been handed to handle is covered by the table test on both roads further down.
  head.body = "{not json";
  ::testing::internal::CaptureStderr();
  const auto screened =
      endpoint.screen(head, testing::recording_webview(std::make_shared<testing::ScriptLog>()));
  const std::string diagnostic = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(screened);
  EXPECT_EQ(screened->status, 204);
  // Screening writes the warning itself, so a call dropped at this stage is still recorded.
  EXPECT_EQ(std::count(diagnostic.begin(), diagnostic.end(), '\n'), 1) << diagnostic;
}

// Work handed off the loop thread, run when the test says.
struct ManualOffload {
  // Each pair is the work meant for another thread and the step that follows it back on the loop.
  // Here both wait until run_all and run on the test's own thread, which makes the order of events
  // repeatable.
  std::vector<std::pair<std::function<void()>, std::function<void()>>> jobs;
  Offload fn() {
    // Holds a pointer to this object, so the object has to outlive any endpoint that was given the
    // function.
    return [this](std::function<void()> work, std::function<void()> done) {
      jobs.emplace_back(std::move(work), std::move(done));
    };
  }
  void run_all() {
    // A finishing step must not hand off another job, because growing the vector would invalidate
    // the loop that is walking it.
    for (auto& [work, done] : jobs) {
      work();
      done();
    }
    jobs.clear();
  }
};

// Refuses every command named "refused"; allows the rest.
Result<Authorized> refuse_some(const CallFacts& facts, const ServiceLookup&) {
  // The decision uses the short command, but the message quotes the full name. For
  // plugin:echo|refused the test is on refused, and the text says plugin:echo|refused.
  const CommandName name = split_command_name(facts.command);
  if (name.command == "refused") return fail("Command {} not allowed by ACL", facts.command);
  return Authorized{true, std::string(name.group), std::string(name.command), {}};
}

TEST(IpcEndpointTest, LongBodiesAreDecodedOffTheLoopAndCallsKeepTheirOrderPerDocument) {
  std::vector<std::string> seen;
  BridgeHost host{kTestKey, refuse_some, testing::single_service("echo", [&](Invoke invoke) {
                    const auto& body = std::get<boost::json::value>(invoke.body);
                    // Each body carries its own label, so the list records the order in which
                    // calls reached the handler, not the order in which they were sent.
                    seen.push_back(std::string(body.at("n").as_string()));
                    invoke.respond(testing::ok_json("null"));
                  })};
  ManualOffload offload;
  IpcEndpoint endpoint(host, offload.fn());
  std::vector<int> statuses;
  auto send = [&](std::string origin, const std::string& n, std::size_t padding) {
    auto request = with_header(good_request(), "Origin", origin);
    // The label and the padding go into one object, so the body's length is the padding plus a few
    // dozen bytes of JSON around it.
    request.body = R"({"n":")" + n + R"(","pad":")" + std::string(padding, 'x') + "\"}";
    endpoint.handle(request, testing::recording_webview(std::make_shared<testing::ScriptLog>()),
                    [&](const SchemeResponse& r) { statuses.push_back(r.status); });
  };
  // The padding alone is as long as the inline limit and the JSON around it takes the body past
  // it, so this call must be handed off and not decoded at once.
  send("http://a.example", "a-long", kInlineDecodeLimit);
  EXPECT_EQ(offload.jobs.size(), 1u);
  send("http://a.example", "a-short", 0);  // behind the long call of its document
  send("http://b.example", "b-short", 0);  // another document: at once
  // The short call from the first origin could have been decoded at once, yet it must wait, or it
  // would overtake the long one sent before it.
  EXPECT_EQ(seen, (std::vector<std::string>{"b-short"}));
  offload.run_all();
  // Finishing the long call also releases the one queued behind it, without a further job or
  // request.
  EXPECT_EQ(seen, (std::vector<std::string>{"b-short", "a-long", "a-short"}));
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200}));
}

// Whatever a call's fate, the checks come in their fixed order, the body's before the key's
// and the table's, whether the body is decoded at once or off the loop thread; a call that is
// dropped or refused gets its arguments checked but never decoded.
TEST(IpcEndpointTest, EveryBodyMeetsTheChecksInTheirOrderOnEitherRoad) {
  // One more than the inline limit, so a padded body goes off the loop whatever its own length.
  const std::string pad(kInlineDecodeLimit + 1, ' ');
  const std::string wrong = "0123456789abcdefghiJ";
  // Meant for text that fails to parse, since it reads the error without checking that there is
  // one.
  auto parser = [](std::string_view text) { return parse_json(text).error().message; };
  struct Case {
    std::string name;
    std::string command;
    std::string key;
    std::optional<std::string> content_type;
    std::string body;
    int status;
    std::string answer;  // the response's body
    bool ran;            // the handler ran
  };
  // The quotes belong to the answer: a refusal is sent as a JSON string, with status 200.
  const std::string acl = "\"Command plugin:echo|refused not allowed by ACL\"";
  // Read the rows in pairs to see the order. A refused command with valid JSON gets the refusal,
  // but with invalid JSON it gets the parser's message, and a wrong key gives 204 or 500 in the
  // same way. 1e400 is well-formed JSON but too large for a double, so a refused call still has
  // its numbers checked. The message for an unknown command quotes the short name, unlike the
  // refusal, which quotes the full one.
  const Case cases[] = {
      {"handled json", "run", kTestKey, "application/json", R"({"a":[1,2]})", 200, "\"ran\"", true},
      {"handled bytes", "run", kTestKey, "application/octet-stream", "\x01\x02", 200, "\"ran\"",
       true},
      {"invalid json", "run", kTestKey, "application/json", "{\"a\":", 500, parser("{\"a\":"),
       false},
      {"refused", "refused", kTestKey, "application/json", R"({"a":1})", 200, acl, false},
      {"refused bytes", "refused", kTestKey, std::nullopt, "\xFF", 200, acl, false},
      {"refused, invalid json", "refused", kTestKey, "application/json", "[1,", 500, parser("[1,"),
       false},
      {"refused, number out of range", "refused", kTestKey, "application/json", "[1e400]", 500,
       std::string(kNumberOutOfRange), false},
      {"no such command", "missing", kTestKey, "application/json", "{}", 200,
       "\"Command missing not found\"", false},
      {"wrong key", "run", wrong, "application/json", "{}", 204, "", false},
      {"wrong key, invalid json", "run", wrong, "application/json", "{", 500, parser("{"), false},
  };
  for (const auto& c : cases) {
    for (const bool off_the_loop : {false, true}) {
      const std::string name = c.name + (off_the_loop ? ", long" : ", short");
      auto request = with_header(good_request(), "Content-Type", c.content_type);
      request = with_header(request, "Zunelo-Invoke-Key", c.key);
      request.url = "ipc://localhost/plugin%3Aecho%7C" + c.command;
      // Trailing spaces change no verdict and no message.
      request.body = c.body + (off_the_loop ? pad : "");
      std::optional<SchemeResponse> answer;
      bool ran = false;
      BridgeHost host{kTestKey, refuse_some, testing::single_service("echo", [&](const Invoke& i) {
                        ran = true;
                        i.respond(testing::ok_json("\"ran\""));
                      })};
      // Declared before the endpoint, so it is still there when the endpoint is destroyed.
      ManualOffload offload;
      IpcEndpoint endpoint(host, offload.fn());
      ::testing::internal::CaptureStderr();
      endpoint.handle(request, testing::recording_webview(std::make_shared<testing::ScriptLog>()),
                      [&](SchemeResponse r) { answer = std::move(r); });
      // A short body must make no job and be answered before handle returns. A padded one must
      // make exactly one job and stay unanswered until that job is run.
      EXPECT_EQ(offload.jobs.size(), off_the_loop ? 1u : 0u) << name;
      EXPECT_EQ(bool(answer), !off_the_loop) << name;
      offload.run_all();
      const std::string log = ::testing::internal::GetCapturedStderr();
      ASSERT_TRUE(answer) << name;
      EXPECT_EQ(answer->status, c.status) << name;
      EXPECT_EQ(answer->body, c.answer) << name;
      EXPECT_EQ(ran, c.ran) << name;
      // The log has to be empty for each outcome except the dropped call, so refusals and parse
      // errors leave no warning.
      EXPECT_EQ(log.empty(), c.status != 204) << name;
    }
  }
}

TEST(IpcEndpointTest, AnswersOnceEvenWhenTheHandlerRespondsTwice) {
  std::vector<SchemeResponse> got;
  BridgeHost host{kTestKey, testing::AllowAll{}.fn(),
                  testing::single_service("echo", [](const Invoke& invoke) {
                    // The first answer wins. The later ones come through the same responder and
                    // through a copy of it, so the record of having answered has to be shared
                    // between copies and not kept in each.
                    invoke.respond(testing::ok_json("1"));
                    invoke.respond(InvokeResponse::error("late"));
                    auto copy = invoke.respond;
                    copy(testing::ok_json("2"));
                  })};
  handle_ipc_request(host, good_request(),
                     testing::recording_webview(std::make_shared<testing::ScriptLog>()),
                     [&](SchemeResponse r) { got.push_back(std::move(r)); });
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body, "1");
  EXPECT_EQ(header(got[0], "Zunelo-Response"), "ok");
}

TEST(IpcEndpointTest, AnswersLaterFromAnotherThread) {
  // A promise accepts one value and throws on a second, so this also relies on the answer coming
  // once.
  std::promise<SchemeResponse> answered;
  std::vector<std::thread> workers;
  BridgeHost host{kTestKey, testing::AllowAll{}.fn(),
                  testing::single_service("echo", [&](Invoke invoke) {
                    // The handler returns at once and the worker takes the whole call with it, so
                    // the request stays open after handle_ipc_request has returned.
                    workers.emplace_back([invoke = std::move(invoke)]() mutable {
                      // The call's body is destroyed here, off the loop thread.
                      auto respond = invoke.respond;
                      // The responder was copied out first because this assignment discards the
                      // one inside the call. The answer is then sent when the arguments are
                      // already gone.
                      invoke = Invoke{};
                      respond(InvokeResponse::bytes("late"));
                    });
                  })};
  auto request = good_request();
  // Nested to the limit, so that the worker destroys the deepest body the endpoint accepts.
  request.body = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  handle_ipc_request(host, request,
                     testing::recording_webview(std::make_shared<testing::ScriptLog>()),
                     [&](SchemeResponse r) { answered.set_value(std::move(r)); });
  auto future = answered.get_future();
  // The time limit turns an answer that never comes into a failed test instead of a hang.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Joined before the locals that the workers' callbacks refer to go out of scope.
  for (auto& t : workers) t.join();
  const auto response = future.get();
  EXPECT_EQ(response.body, "late");
  EXPECT_EQ(header(response, "Content-Type"), "application/octet-stream");
}

TEST(IpcEndpointTest, ThrowingHandlerAnswersWithAnError) {
  struct Case {
    std::function<void()> fail;
    std::string body;
  };
  // The text of a standard exception becomes the error, encoded as a JSON string. Anything else
  // that is thrown has no text to offer and gets a fixed message.
  const Case cases[] = {
      {[] { throw std::runtime_error("boom"); }, "\"boom\""},
      {[] { throw 42; }, "\"command handler failed\""},
  };
  for (const auto& c : cases) {
    BridgeHost host{kTestKey, testing::AllowAll{}.fn(),
                    testing::single_service("echo", [&](const Invoke&) { c.fail(); })};
    std::optional<SchemeResponse> got;
    handle_ipc_request(host, good_request(),
                       testing::recording_webview(std::make_shared<testing::ScriptLog>()),
                       [&](SchemeResponse r) { got = std::move(r); });
    // The exception must not escape to the caller or leave the request open: by the time the call
    // returns, the page has its error.
    ASSERT_TRUE(got) << c.body;
    EXPECT_EQ(got->body, c.body);
    EXPECT_EQ(header(*got, "Zunelo-Response"), "error");
  }
}

}  // namespace
}  // namespace zunelo::bridge
