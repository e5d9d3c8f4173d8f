/*
 * Checks how payloads travel from the host to a page's callback. Small ones are written into the
 * script itself; large ones are parked in a ChannelDataStore under an id, and the script makes the
 * page fetch them. Inline scripts are compared as text, while a script for a parked payload is run
 * under Node by run_in_page, because its id is not known beforehand. The store tests then check
 * that a parked payload goes to its owner once and is freed with its document.
 */
#include "bridge/transport/channel.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <thread>

#include "bridge/names.hpp"
#include "bridge/transport/channel_fetch.hpp"
#include "support/bridge_transport.hpp"

namespace zunelo::bridge {
namespace {

namespace json = boost::json;

const PayloadOwner kMain{"main", ""};  // the recording web view; no dispatch set an origin

// What a page does with a script the host evaluates, run under Node against a stub bridge: the
// calls the script makes of it, in order. The stub answers an invoke with {"fetched": <the
// headers it was given>}, so that a callback shows which payload reached it.
json::array run_in_page(const std::string& script) {
  // console.error is recorded in the same list, so a script that reports an error there changes
  // what the caller compares.
  static constexpr std::string_view kStub = R"js(
const seen = [];
globalThis.window = {
  __ZUNELO_BRIDGE__: {
    invoke(cmd, args, options) {
      seen.push({ invoke: cmd, args, options });
      return Promise.resolve({ fetched: options.headers });
    },
    runCallback(id, value) {
      seen.push({ callback: id, value });
    },
  },
};
console.error = (e) => seen.push({ error: String(e) });
)js";
  // The leading newline and semicolon end the script, which has none of its own. setImmediate runs
  // after the pending promise callbacks, so the callback that follows a resolved invoke is already
  // in the list when it is printed.
  static constexpr std::string_view kEpilogue =
      "\n;setImmediate(() => process.stdout.write(JSON.stringify(seen)));\n";
  // An array and not a pointer to a literal, since mkstemp writes the name it chose over the X's.
  char path[] = "/tmp/zunelo-channel-test-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_NE(fd, -1);
  if (fd == -1) return {};
  const std::string program = std::string(kStub) + script + std::string(kEpilogue);
  EXPECT_EQ(write(fd, program.data(), program.size()), static_cast<ssize_t>(program.size()));
  close(fd);
  std::string out;
  // The quotes around Node's path allow for spaces in it.
  if (FILE* node = popen(("'" ZUNELO_TEST_NODE "' " + std::string(path)).c_str(), "r")) {
    char buffer[4096];
    // Reads to the end of the output before pclose waits for Node; otherwise Node could block on a
    // full pipe.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, node)) > 0;)
      out.append(buffer, n);
    // Zero means that Node ran the program to its end; an uncaught exception in the script gives
    // another status.
    EXPECT_EQ(pclose(node), 0) << out;
  }
  unlink(path);
  // With an error code parse does not throw. Unreadable output fails the check and ends as an
  // empty array.
  boost::system::error_code error;
  const json::value seen = json::parse(out, error);
  EXPECT_FALSE(error) << out;
  return seen.is_array() ? seen.as_array() : json::array();
}

// Runs the script of a payload parked in `store` and checks what the page does: one call of
// the fetch command for a data id, whose response reaches `callback`, wrapped in the message
// envelope when the script is a channel's message `index`. The payload under that id is the
// one parked.
void expect_fetched(const std::string& script, ChannelDataStore& store,
                    const ChannelPayload& parked, std::uint32_t callback,
                    std::optional<std::uint32_t> index) {
  const json::array seen = run_in_page(script);
  // Exactly the invoke and the callback: an error or a second fetch would make the list longer.
  ASSERT_EQ(seen.size(), 2u) << json::serialize(seen) << "\n" << script;
  // The one id the page asked for, whatever it is; then everything else must be as expected.
  const json::value* options = seen[0].as_object().if_contains("options");
  // The types are checked on the way down, so that a script of another shape fails the assertion
  // below instead of throwing here.
  const json::value* headers =
      options && options->is_object() ? options->as_object().if_contains("headers") : nullptr;
  const json::value* id = headers && headers->is_object()
                              ? headers->as_object().if_contains(names::kChannelIdHeader)
                              : nullptr;
  ASSERT_TRUE(id && id->is_string()) << json::serialize(seen);
  const std::string data_id(id->as_string());
  // The stub answers with the headers it got, so the id has to turn up twice: in the options of
  // the invoke and in the value the callback receives.
  const json::value sent = {{names::kChannelIdHeader, data_id}};
  const json::value response = {{"fetched", sent}};
  const json::object invoked = {
      {"invoke", names::kChannelFetchCommand}, {"args", nullptr}, {"options", {{"headers", sent}}}};
  const json::object answered = {
      {"callback", callback},
      {"value", index ? json::value{{"message", response}, {"index", *index}} : response}};
  EXPECT_EQ(seen, (json::array{invoked, answered})) << json::serialize(seen);
  // Taking the payload also removes it from the store, and shows that it was parked for the web
  // view's own label and origin.
  EXPECT_EQ(store.take(data_id, kMain), parked);
}

TEST(ChannelTest, MessagesGoInlineUpToTheThresholds) {
  // 8189 characters and two quotes make 8191 bytes, the longest JSON that still goes inline; one
  // more and it is parked.
  const std::string json_8191 = "\"" + std::string(8189, 'x') + "\"";
  const std::string json_8192 = "\"" + std::string(8190, 'x') + "\"";
  // Raw bytes have a lower limit, 1023 inline and 1024 parked. Written as a list of numbers they
  // take more room in the script than the bytes themselves.
  const std::string bytes_1023(1023, '\x07');
  const std::string bytes_1024(1024, '\x07');
  std::string array_1023 = "[7";
  // The first element is already there, so 1022 more make 1023.
  for (int i = 1; i < 1023; ++i) array_1023 += ",7";
  array_1023 += "]";

  struct Case {
    std::string name;
    ChannelPayload payload;
    std::string script;  // empty: parked, and fetched by the page
  };
  const std::string envelope_end = ", index: 3 })";
  // A message's JSON is put into the script character for character, as the last case shows with
  // its markup, backslashes and U+2028.
  const Case cases[] = {
      {"json 8191", ChannelPayload::json(json_8191),
       "window.__ZUNELO_BRIDGE__.runCallback(42, { message: " + json_8191 + envelope_end},
      {"json 8192", ChannelPayload::json(json_8192), ""},
      {"bytes 1023", ChannelPayload::bytes(bytes_1023),
       "window.__ZUNELO_BRIDGE__.runCallback(42, { message: new Uint8Array(" + array_1023 +
           ").buffer" + envelope_end},
      {"bytes 1024", ChannelPayload::bytes(bytes_1024), ""},
      {"hostile json", ChannelPayload::json("\"</script>\u2028'\\\\\""),
       "window.__ZUNELO_BRIDGE__.runCallback(42, { message: \"</script>\u2028'\\\\\"" +
           envelope_end},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelDataStore store;
    // No log is needed: the function returns the script instead of sending it.
    const std::string script = detail::channel_message_script(testing::recording_webview(nullptr),
                                                              42, 3, c.payload, store);
    if (c.script.empty()) {
      expect_fetched(script, store, c.payload, 42, 3);
    } else {
      EXPECT_EQ(script, c.script);
      // An inline payload must leave nothing behind in the store, as no page would come to fetch
      // it.
      EXPECT_EQ(store.size(), 0u);
    }
  }
}

TEST(ChannelTest, ResultChannelPassesTheBareValue) {
  // The limits are those of the messages, 8191 and 8192 bytes with the brackets. Here the JSON is
  // passed as a quoted string to JSON.parse, and the callback gets the value without the message
  // and index around it.
  const std::string json_8191 = "[" + std::string(8189, '1') + "]";
  const std::string json_8192 = "[" + std::string(8190, '1') + "]";
  struct Case {
    ChannelPayload payload;
    std::string script;  // empty: parked, and fetched by the page
  };
  const Case cases[] = {
      {ChannelPayload::json(json_8191),
       "window.__ZUNELO_BRIDGE__.runCallback(9, JSON.parse('" + json_8191 + "'))"},
      {ChannelPayload::json(json_8192), ""},
      {ChannelPayload::bytes(std::string(1023, '\0')),
       "window.__ZUNELO_BRIDGE__.runCallback(9, new Uint8Array([0" +
           [] {
             std::string rest;
             for (int i = 1; i < 1023; ++i) rest += ",0";
             return rest;
           }() +
           "]).buffer)"},
      {ChannelPayload::bytes(std::string(1024, '\0')), ""},
  };
  for (const auto& c : cases) {
    ChannelDataStore store;
    const std::string script =
        detail::result_script(testing::recording_webview(nullptr), 9, c.payload, store);
    if (c.script.empty()) {
      // No index, so expect_fetched wants the bare response in the callback.
      expect_fetched(script, store, c.payload, 9, std::nullopt);
    } else {
      EXPECT_EQ(script, c.script);
      EXPECT_EQ(store.size(), 0u);
    }
  }
}

TEST(ChannelTest, SendCountsMessagesAndEndCarriesTheCount) {
  ChannelDataStore store;
  auto log = std::make_shared<testing::ScriptLog>();
  Channel channel = make_channel(7, testing::recording_webview(log), store);
  // Copies share the counter: the copy is what is tested.
  Channel copy = channel;  // NOLINT(performance-unnecessary-copy-initialization)
  // 9000 spaces and a digit are 9001 bytes, above the inline limit, so the third message is
  // parked. It takes its index like the inline ones.
  const ChannelPayload large = ChannelPayload::json(std::string(9000, ' ') + "1");
  channel_send(channel, ChannelPayload::json("1"));
  channel_send(copy, ChannelPayload::bytes("A"));
  channel_send(channel, large);
  channel_end(channel);
  auto scripts = log->taken();
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_EQ(scripts[0], "window.__ZUNELO_BRIDGE__.runCallback(7, { message: 1, index: 0 })");
  // "A" is the byte 65, and index 1 comes from the copy: the count goes on across both objects.
  EXPECT_EQ(scripts[1],
            "window.__ZUNELO_BRIDGE__.runCallback(7, { message: new Uint8Array([65]).buffer, "
            "index: 1 })");
  expect_fetched(scripts[2], store, large, 7, 2);
  // The end carries 3, one past the last message's index and so the number of messages sent.
  EXPECT_EQ(scripts[3], "window.__ZUNELO_BRIDGE__.runCallback(7, { end: true, index: 3 })");
}

TEST(ChannelTest, ConcurrentSendersGetDistinctIndexes) {
  ChannelDataStore store;
  auto log = std::make_shared<testing::ScriptLog>();
  Channel channel = make_channel(1, testing::recording_webview(log), store);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Captured by value: each thread sends through its own copy, and the copies still draw from
    // one counter.
    threads.emplace_back([channel] {
      for (int i = 0; i < 250; ++i) channel_send(channel, ChannelPayload::json("0"));
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> indexes;
  for (const auto& script : log->taken()) {
    // Keeps the tail of the script, such as "index: 17 })", which differs exactly when the index
    // does.
    indexes.insert(script.substr(script.rfind("index: ")));
  }
  // 4 threads with 250 messages each. A set of 1000 means no index was given out twice.
  EXPECT_EQ(indexes.size(), 1000u);
  EXPECT_EQ(channel.next_index->load(), 1000u);
}

TEST(ChannelTest, ChannelArgumentForm) {
  auto log = std::make_shared<testing::ScriptLog>();
  struct Case {
    boost::json::value value;
    std::optional<std::uint32_t> callback;
    std::string shown;  // the value as the refusal names it
  };
  // The id has to fit 32 bits: 4294967295 is the largest and one more is refused. A plus sign is
  // accepted, while a minus sign, a space or no digits at all are not, and the prefix is
  // case-sensitive. Values that are no strings are refused too and shown as their JSON text.
  const Case cases[] = {
      {"__CHANNEL__:0", 0u, ""},
      {"__CHANNEL__:4294967295", 4294967295u, ""},
      {"__CHANNEL__:+12", 12u, ""},
      {"__CHANNEL__:4294967296", std::nullopt, "__CHANNEL__:4294967296"},
      {"__CHANNEL__:", std::nullopt, "__CHANNEL__:"},
      {"__CHANNEL__:-1", std::nullopt, "__CHANNEL__:-1"},
      {"__CHANNEL__: 1", std::nullopt, "__CHANNEL__: 1"},
      {"__channel__:1", std::nullopt, "__channel__:1"},
      {"it's \"</script>\"\\", std::nullopt, "it's \"</script>\"\\"},
      {12, std::nullopt, "12"},
      {nullptr, std::nullopt, "null"},
  };
  for (const auto& c : cases) {
    auto channel = parse_channel(c.value, testing::recording_webview(log));
    if (c.callback) {
      ASSERT_TRUE(channel) << c.value;
      EXPECT_EQ(channel->callback, *c.callback);
      // Counting starts at 0 for a newly parsed channel.
      EXPECT_EQ(channel->next_index->load(), 0u);
    } else {
      ASSERT_FALSE(channel) << c.value;
      EXPECT_EQ(channel.error().message, "invalid channel value `" + c.shown +
                                             "`, expected a string in the `__CHANNEL__:ID` format");
    }
  }
}

TEST(ChannelTest, ChannelArgumentRefusalNamesTheArgument) {
  Invoke invoke;
  invoke.command = "watch";
  invoke.body = boost::json::object{{"onEvent", "nope"}};
  // Wraps the refusal of parse_channel with the argument's and the command's name.
  auto channel = channel_arg(invoke, "onEvent");
  ASSERT_FALSE(channel);
  EXPECT_EQ(channel.error().message,
            "invalid args `onEvent` for command `watch`: invalid channel value `nope`, expected a "
            "string in the `__CHANNEL__:ID` format");
  invoke.body = boost::json::object{{"onEvent", "__CHANNEL__:5"}};
  auto ok = channel_arg(invoke, "onEvent");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->callback, 5u);
}

TEST(ChannelStoreTest, OnlyTheOwningDocumentFetchesAndOnlyOnce) {
  ChannelDataStore store;
  const PayloadOwner app{"main", "zunelo://localhost"};
  const std::string json_id = store.park(ChannelPayload::json("1"), app).value();
  const std::string bytes_id = store.park(ChannelPayload::bytes("b"), app).value();
  // Ids have a fixed length and consist of lowercase hex digits.
  EXPECT_EQ(json_id.size(), kDataIdLength);
  EXPECT_EQ(json_id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(json_id, bytes_id);
  struct Case {
    PayloadOwner asker;
    std::optional<std::string> header;
    InvokeResponse expected;
  };
  // The rows run in order against one store. The two refused askers come first and must not use up
  // the payload, since the owner's fetch after them still succeeds. An empty header is answered
  // like an absent one.
  const Case cases[] = {
      // Another document, of another origin or in another web view, learns nothing.
      {{"main", "https://merchant.example"}, bytes_id, InvokeResponse::error("data not found")},
      {{"other", "zunelo://localhost"}, bytes_id, InvokeResponse::error("data not found")},
      {app, bytes_id, InvokeResponse::bytes("b")},
      {app, bytes_id, InvokeResponse::error("data not found")},  // fetched twice
      {app, json_id, testing::ok_json("1")},
      {app, "0", InvokeResponse::error("data not found")},
      {app, std::string(32, 'a'), InvokeResponse::error("data not found")},
      {app, "'); alert(1); ('", InvokeResponse::error("data not found")},
      {app, std::nullopt, InvokeResponse::error("missing channel id header")},
      {app, "", InvokeResponse::error("missing channel id header")},
  };
  for (const auto& c : cases) {
    Headers headers{{"Other", "1"}};
    // Lowercase here and capitalised in ServiceHandlesOnlyFetch: the header's name is matched
    // without regard to case.
    if (c.header) headers.emplace_back("zunelo-channel-id", *c.header);
    EXPECT_EQ(fetch_channel_data(headers, c.asker, store), c.expected)
        << c.header.value_or("<absent>") << " " << c.asker.origin;
  }
  EXPECT_EQ(store.size(), 0u);
}

TEST(ChannelStoreTest, PayloadsOfADocumentThatIsGoneAreFreed) {
  ChannelDataStore store;
  const PayloadOwner main{"main", "zunelo://localhost"}, other{"other", "zunelo://localhost"};
  const std::string old_id = store.park(ChannelPayload::json("1"), main).value();
  const std::string kept_id = store.park(ChannelPayload::json("2"), other).value();
  // The payloads parked up to this point belong to the document that is being replaced; once
  // page_loaded has run they are gone.
  store.page_loading("main");
  // Parked while the load runs: perhaps the new document's, so it stays.
  const std::string new_id = store.park(ChannelPayload::json("3"), main).value();
  store.page_loaded("main");
  EXPECT_FALSE(store.take(old_id, main));
  EXPECT_EQ(store.take(new_id, main), ChannelPayload::json("3"));
  // What remains is the payload of "other", which the load in "main" does not touch.
  EXPECT_EQ(store.size(), 1u);
  // Forgetting a web view frees its payloads with no new document loading.
  store.forget("other");
  EXPECT_FALSE(store.take(kept_id, other));
  EXPECT_EQ(store.size(), 0u);
}

TEST(ChannelStoreTest, ServiceHandlesOnlyFetch) {
  CommandTarget target = channel_service_target();
  EXPECT_TRUE(target.handles("fetch"));
  EXPECT_FALSE(target.handles("Fetch"));
  EXPECT_FALSE(target.handles(""));
  // The service reads the store shared by the whole process, not a local one, so the payload is
  // parked there with the same label and origin as the invoke below.
  const std::string id =
      channel_data_store()
          .park(ChannelPayload::bytes(std::string(5000, 'z')), {"main", "zunelo://localhost"})
          .value();
  std::vector<InvokeResponse> answers;
  Invoke invoke;
  invoke.command = "fetch";
  invoke.webview = WebviewRef{"main", "main", {}, "zunelo://localhost"};
  invoke.headers = {{"Zunelo-Channel-Id", id}};
  invoke.respond = [&](InvokeResponse r) { answers.push_back(std::move(r)); };
  target.handle(invoke);
  // The same invoke again: the first answer removed the payload.
  target.handle(invoke);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], InvokeResponse::bytes(std::string(5000, 'z')));
  EXPECT_EQ(answers[1], InvokeResponse::error("data not found"));
}

}  // namespace
}  // namespace zunelo::bridge
