#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "app/commands/window_events.hpp"
#include "bridge/events/alnum_ranges.hpp"
#include "bridge/events/event_bus.hpp"
#include "bridge/events/event_commands.hpp"
#include "bridge/events/event_name.hpp"
#include "bridge/events/event_scripts.hpp"
#include "bridge/events/event_target.hpp"
#include "bridge/events/listener_table.hpp"
#include "bridge/transport/json_text.hpp"
#include "platform/webview.hpp"

namespace zunelo::bridge {
namespace {

using Kind = EventTarget::Kind;

TEST(EventNameTest, AllowedAndRefusedNames) {
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"ns:item/1_x-y", true},
      {"\xC3\xA9", true},  // é
      {"\xD9\xA3", true},  // Arabic-Indic digit three
      {"zunelo://resize", true},
      {"a b", false},
      {"a.b", false},
      {"'", false},
      {"\\", false},
      {"</script>", false},
      {"a\xE2\x80\xA8", false},  // U+2028
      {"\xC3", false},           // truncated sequence
      {"\xFF", false},
      // Overlong forms of allowed characters, surrogates and code points above U+10FFFF are
      // ill-formed, not the characters they would spell.
      {"\xC1\x81", false},          // "A"
      {"\xC0\xAF", false},          // "/"
      {"\xE0\x83\xA9", false},      // "é"
      {"\xF0\x80\x81\x81", false},  // "A"
      {"\xED\xA0\x80", false},      // U+D800
      {"\xF4\x90\x80\x80", false},  // U+110000
      {"\xE6\xBC\xA2", true},       // CJK ideograph
      {"\xF0\x90\x90\x80", true},   // Deseret capital letter, four bytes
      // Numbers of every kind: other numbers (No), letter numbers (Nl), digits (Nd).
      {"\xC2\xB2", true},          // ²
      {"\xC2\xBD", true},          // ½
      {"\xE2\x91\xA0", true},      // ①
      {"\xF0\x9D\x8D\xA0", true},  // counting rod unit one
      {"\xE2\x85\xAB", true},      // Roman numeral twelve
      {"\xE0\xA5\xAB", true},      // Devanagari digit five
      {"\xEF\xBC\x90", true},      // fullwidth digit zero
      {"\xF0\x9D\x9F\x8E", true},  // mathematical bold zero
      // Letters of several scripts; vowel signs written inside a word count with it.
      {"\xD0\x96", true},                                                      // Cyrillic Zhe
      {"\xED\x95\x9C", true},                                                  // Hangul syllable
      {"\xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9\xE0\xB8\xB2", true},              // Thai word
      {"\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\x82\xE0\xA4\xA6\xE0\xA5\x80", true},  // Hindi word
      // Punctuation, spaces, symbols, lone marks, private use and unassigned code points.
      {"\xC2\xBF", false},          // inverted question mark
      {"\xC2\xAB", false},          // left guillemet
      {"\xC2\xB7", false},          // middle dot
      {"\xE2\x80\x94", false},      // em dash
      {"\xE3\x80\x82", false},      // ideographic full stop
      {"\xC2\xA0", false},          // no-break space
      {"a\xCC\x81", false},         // combining acute accent
      {"\xF0\x9F\x98\x80", false},  // emoji
      {"\xEE\x80\x80", false},      // private use
      {"\xCD\xB8", false},          // unassigned
      {"\xEF\xBF\xBD", false},      // replacement character
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_event_name(c.name), c.valid) << c.name;
  EXPECT_EQ(check_host_event_name("a b").error().message,
            "only alphanumeric, '-', '/', ':', '_' permitted for event names: a b");
  EXPECT_TRUE(check_host_event_name("ok"));
}

// Binary search over the generated table needs it sorted, disjoint and above ASCII.
TEST(EventNameTest, GeneratedTableIsOrdered) {
  const auto ranges = detail::alnum_ranges();
  ASSERT_FALSE(ranges.empty());
  EXPECT_GT(ranges.front().first, U'\x7F');
  EXPECT_LE(ranges.back().last, U'\U0010FFFF');
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    EXPECT_LE(ranges[i].first, ranges[i].last) << i;
    if (i) {
      EXPECT_GT(ranges[i].first, ranges[i - 1].last + 1) << i;
    }
  }
}

TEST(EventTargetTest, MatchingRules) {
  struct Case {
    EventTarget a, b;
    bool match;
  };
  const Case cases[] = {
      {EventTarget::any(), EventTarget::any(), true},
      {{Kind::App, ""}, {Kind::App, ""}, true},
      {EventTarget::any(), {Kind::App, ""}, false},
      {EventTarget::any_label("main"), EventTarget::window("main"), true},
      {EventTarget::webview("main"), EventTarget::any_label("main"), true},
      {EventTarget::any_label("main"), EventTarget::any_label("main"), true},
      {EventTarget::any_label("main"), EventTarget::webview_window("other"), false},
      {EventTarget::window("main"), EventTarget::window("main"), true},
      {EventTarget::window("main"), EventTarget::webview("main"), false},
      {EventTarget::webview_window("main"), EventTarget::window("main"), false},
      {EventTarget::webview("a"), EventTarget::webview("b"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(targets_match(c.a, c.b), c.match);
    EXPECT_EQ(targets_match(c.b, c.a), c.match);
  }
}

TEST(EventTargetTest, DecodingRefusesMalformedTargets) {
  const char* bad[] = {R"("main")",
                       R"({})",
                       R"({"kind":"Nope"})",
                       R"({"kind":"Window"})",
                       R"({"kind":"Window","label":3})",
                       R"({"kind":1})"};
  for (const char* text : bad)
    EXPECT_FALSE(event_target_from_json(boost::json::parse(text))) << text;
  auto window = event_target_from_json(boost::json::parse(R"({"kind":"Window","label":"m\"'"})"));
  ASSERT_TRUE(window);
  EXPECT_EQ(*window, EventTarget::window("m\"'"));
  auto any = event_target_from_json(boost::json::parse(R"({"kind":"Any","label":"x"})"));
  ASSERT_TRUE(any);
  EXPECT_EQ(boost::json::serialize(to_json(*any)), R"({"kind":"Any"})");
}

TEST(EventFilterTest, WhichListenersEachFilterReaches) {
  const EventTarget listeners[] = {EventTarget::any(),
                                   EventTarget::any_label("main"),
                                   EventTarget::window("main"),
                                   EventTarget::webview("main"),
                                   EventTarget::webview_window("main"),
                                   EventTarget::window("other"),
                                   {Kind::App, ""}};
  struct Case {
    std::string what;
    EventFilter filter;
    std::vector<bool> reached;  // in the order of `listeners`
  };
  const Case cases[] = {
      {"none", EventFilter::none(), {true, true, true, true, true, true, true}},
      {"to Any", EventFilter::to(EventTarget::any()), {true, true, true, true, true, true, true}},
      {"to Webview main",
       EventFilter::to(EventTarget::webview("main")),
       {true, true, false, true, false, false, false}},
      {"to App", EventFilter::to({Kind::App, ""}), {true, false, false, false, false, false, true}},
      {"window main", EventFilter::window("main"), {true, false, true, false, true, false, false}},
      {"labelled main",
       EventFilter::labelled("main"),
       {true, true, true, true, true, false, false}},
  };
  for (const auto& c : cases)
    for (std::size_t i = 0; i < std::size(listeners); ++i)
      EXPECT_EQ(passes(c.filter, listeners[i]), c.reached[i]) << c.what << " listener " << i;
}

// What a single-quoted script literal holds, for the escapes JSON.parse('...') uses.
std::string unquote_single(std::string_view literal) {
  std::string out;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] != '\\') {
      out += literal[i];
      continue;
    }
    const char next = literal[++i];
    out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

// Objects and arrays go through JSON.parse, so that a "__proto__" member stays a member (an
// object literal would make it the prototype); the text inside is the JSON exactly.
TEST(EventScriptsTest, DeliveryHandsOverTheJsonExactly) {
  const std::string head =
      "(function () { const fn = window['__ZUNELO_EVENT_DELIVER__']; fn && fn({event: ";
  struct Case {
    std::string json;
    bool parsed;
  };
  const Case cases[] = {
      {R"({"__proto__":5})", true},
      {R"({"__proto__":{"polluted":true},"a":[{"__proto__":null}]})", true},
      {R"([{"__proto__":[]}])", true},
      {"{\"x\":\"</script>\u2028\u2029'\\\\\\\"\\u0000\"}", true},
      {R"({"'":"\\'"})", true},
      {"\"it's </script>\u2028\"", false},
      {"null", false},
      {"-1.5E3", false},
      {"true", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const std::string script = delivery_script("ns:a", c.json, {3, 9});
    const std::string tail = "}, JSON.parse('[3,9]')) })()";
    ASSERT_TRUE(script.starts_with(head + "\"ns:a\", payload: ")) << script;
    ASSERT_TRUE(script.ends_with(tail)) << script;
    std::string_view value(script);
    value.remove_prefix(head.size() + std::string("\"ns:a\", payload: ").size());
    value.remove_suffix(tail.size());
    if (!c.parsed) {
      EXPECT_EQ(value, c.json);
      continue;
    }
    ASSERT_TRUE(value.starts_with("JSON.parse('") && value.ends_with("')")) << value;
    value.remove_prefix(12);
    value.remove_suffix(2);
    // Nothing in the literal ends it early: every apostrophe is escaped.
    for (std::size_t i = value.find('\''); i != std::string_view::npos; i = value.find('\'', i + 1))
      EXPECT_EQ(value[i - 1], '\\') << i;
    EXPECT_EQ(unquote_single(value), c.json);
  }
  EXPECT_EQ(delivery_script("", "null", {}),
            "(function () { const fn = window['__ZUNELO_EVENT_DELIVER__']; fn && "
            "fn({event: \"\", payload: null}, JSON.parse('[]')) })()");
}

// What a page given the arguments as data gets is what the script would have handed over:
// the payload's text as it is, the name and token as JSON strings, the ids in order.
TEST(EventScriptsTest, DeliveryArgumentsAreTheScriptsArgumentsAsJson) {
  struct Case {
    std::string event;
    std::string payload;
    std::vector<std::uint32_t> ids;
    std::optional<CloseQuestion> question;
  };
  const Case cases[] = {
      {"ns:a", R"({"__proto__":{"polluted":true},"a":[{"__proto__":null}]})", {3, 9}, {}},
      {"it's \"q\" </script>", "\"x\u2028\"", {}, {}},
      {"e", "-1.5E3", {4294967295u}, {}},
      {"zunelo://close-requested", "null", {4, 5, 7}, CloseQuestion{"0a'\"</script>", {4, 7}}},
      {"e", "true", {1}, CloseQuestion{"t", {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event + " " + c.payload);
    const std::string text =
        delivery_arguments(c.event, c.payload, c.ids, c.question ? &*c.question : nullptr);
    EXPECT_NE(text.find(R"("payload":)" + c.payload + "}"), std::string::npos) << text;
    const auto parsed = boost::json::parse(text);
    const auto& args = parsed.as_array();
    ASSERT_EQ(args.size(), c.question ? 3u : 2u);
    EXPECT_EQ(args[0].at("event").as_string(), c.event);
    EXPECT_EQ(args[0].at("payload"), boost::json::parse(c.payload));
    std::vector<std::uint32_t> ids;
    for (const auto& id : args[1].as_array()) ids.push_back(id.to_number<std::uint32_t>());
    EXPECT_EQ(ids, c.ids);
    if (c.question) {
      EXPECT_EQ(args[2].at("token").as_string(), c.question->token);
      std::vector<std::uint32_t> holders;
      for (const auto& id : args[2].at("holders").as_array())
        holders.push_back(id.to_number<std::uint32_t>());
      EXPECT_EQ(holders, c.question->holders);
    }
  }
}

TEST(EventScriptsTest, RegistrationText) {
  const auto script = registration_script("e", EventTarget::window("ma'in"), 4294967295u, 7);
  EXPECT_EQ(script,
            "(function () { const own = (o, k) => Object.prototype.hasOwnProperty.call(o, k); "
            "if (!own(window, '__ZUNELO_EVENT_LISTENERS__')) Object.defineProperty(window, "
            "'__ZUNELO_EVENT_LISTENERS__', { value: Object.create(null) }); "
            "const registry = window['__ZUNELO_EVENT_LISTENERS__']; const name = \"e\"; "
            "if (!own(registry, name)) Object.defineProperty(registry, name, "
            "{ value: Object.create(null) }); "
            "Object.defineProperty(registry[name], 7, { value: { target: "
            "{\"kind\":\"Window\",\"label\":\"ma'in\"}, handlerId: 4294967295 }, "
            "configurable: true }); })()");
}

// The event group driven as a page would, with scripts recorded per web view. Every web view
// shows a top-level document of the app origin, and calls come from that origin unless told.
struct Harness {
  static constexpr const char* kAppOrigin = "zunelo://localhost";
  std::shared_ptr<EventBus> bus = std::make_shared<EventBus>();
  CommandTarget commands = event_commands(bus);
  std::mutex mutex;
  std::map<std::string, std::vector<std::string>> scripts;
  std::set<std::string> gone;  // web views that drop what they are sent

  Harness() {
    bus->document_origin = [](const std::string&) { return std::string(kAppOrigin); };
    bus->eval = [this](const std::string& webview, std::string script,
                       const EventBus::Queued& queued) {
      const bool live = !gone.contains(webview);
      if (live) {
        std::lock_guard lock(mutex);
        scripts[webview].push_back(std::move(script));
      }
      if (queued) queued(live);
    };
  }

  InvokeResponse call(const std::string& command, const std::string& payload,
                      const std::string& webview = "main", const std::string& origin = kAppOrigin) {
    InvokeResponse answer;
    Invoke invoke;
    invoke.command = command;
    invoke.body = parse_json(payload).value();
    invoke.webview = WebviewRef{
        webview, webview,
        [this, webview](std::string script) { bus->eval(webview, std::move(script), {}); }, origin};
    invoke.respond = [&answer](InvokeResponse r) { answer = std::move(r); };
    commands.handle(std::move(invoke));
    return answer;
  }

  std::uint32_t listen(const std::string& event, const std::string& target,
                       const std::string& webview = "main",
                       const std::string& origin = kAppOrigin) {
    auto answer =
        call("listen", R"({"event":")" + event + R"(","target":)" + target + R"(,"handler":1})",
             webview, origin);
    EXPECT_EQ(answer.kind, InvokeResponse::Kind::Json) << answer.data;
    return static_cast<std::uint32_t>(std::stoul(answer.data));
  }
};

TEST(EventCommandsTest, EmitToWebviewMainReachesTheRightListeners) {
  Harness h;
  const auto webview = h.listen("e", R"({"kind":"Webview","label":"main"})");
  const auto any_label = h.listen("e", R"({"kind":"AnyLabel","label":"main"})");
  const auto any = h.listen("e", R"({"kind":"Any"})");
  h.listen("e", R"({"kind":"Window","label":"main"})");
  EXPECT_TRUE(webview < any_label && any_label < any);
  h.scripts.clear();
  auto answer = h.call("emit_to", R"({"target":{"kind":"Webview","label":"main"},"event":"e",)"
                                  R"("payload":{"a":1}})");
  EXPECT_EQ(answer, InvokeResponse::json("null"));
  ASSERT_EQ(h.scripts["main"].size(), 1u);
  EXPECT_EQ(h.scripts["main"][0], delivery_script("e", R"({"a":1})", {webview, any_label, any}));
}

// A web view with a quicker way to its page gets the delivery as data, and no script; the
// others get the script.
TEST(EventCommandsTest, DeliveriesGoAsDataWhereTheWebViewTakesThem) {
  Harness h;
  const auto a = h.listen("e", R"({"kind":"Any"})", "main");
  const auto b = h.listen("e", R"({"kind":"Any"})", "side");
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> applied;
  h.bus->apply = [&](const std::string& webview, std::string_view function, std::string arguments) {
    if (webview != "main") return false;
    applied[webview].emplace_back(std::string(function), std::move(arguments));
    return true;
  };
  h.scripts.clear();
  ASSERT_TRUE(emit(*h.bus, "e", boost::json::parse(R"({"k":1})")));
  using Applied = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(applied["main"],
            (Applied{{"__ZUNELO_EVENT_DELIVER__", delivery_arguments("e", R"({"k":1})", {a})}}));
  EXPECT_FALSE(h.scripts.contains("main"));
  EXPECT_EQ(h.scripts["side"], std::vector{delivery_script("e", R"({"k":1})", {b})});
}

TEST(EventCommandsTest, DeliveriesGoOnlyWhereTheNameIsListenedTo) {
  Harness h;
  const auto a = h.listen("e", R"({"kind":"Window","label":"main"})", "main");
  const auto b = h.listen("e", R"({"kind":"Window","label":"main"})", "main");
  EXPECT_NE(a, b);
  h.listen("other", R"({"kind":"Any"})", "side");
  h.listen("e", R"({"kind":"Window","label":"side"})", "side");
  h.scripts.clear();
  h.call("emit", R"({"event":"e"})");
  EXPECT_EQ(h.scripts["main"], std::vector{delivery_script("e", "null", {a, b})});
  // A web view with an entry for the name but no passing listener still gets the call.
  h.scripts.clear();
  ASSERT_TRUE(emit(*h.bus, "e", "x", EventFilter::window("main")));
  EXPECT_EQ(h.scripts["side"], std::vector{delivery_script("e", "\"x\"", {})});
  h.scripts.clear();
  h.call("emit", R"({"event":"nobody"})");
  EXPECT_TRUE(h.scripts.empty());
  // After unlisten, the name drops out of the web view that held only that listener.
  h.call("unlisten", R"({"event":"e","eventId":)" + std::to_string(a) + "}");
  h.call("unlisten", R"({"event":"e","eventId":)" + std::to_string(b) + "}");
  h.scripts.clear();
  h.call("emit", R"({"event":"e"})");
  EXPECT_FALSE(h.scripts.contains("main"));
  EXPECT_EQ(h.call("unlisten", R"({"event":"e","eventId":4000000000})"),
            InvokeResponse::json("null"));
}

TEST(EventCommandsTest, ListenEvaluatesRegistrationBeforeAnswering) {
  Harness h;
  auto answer = h.call("listen", R"({"event":"x","target":{"kind":"Any"},"handler":5})");
  ASSERT_EQ(answer.kind, InvokeResponse::Kind::Json);
  const auto id = static_cast<std::uint32_t>(std::stoul(answer.data));
  EXPECT_EQ(h.scripts["main"], std::vector{registration_script("x", EventTarget::any(), 5, id)});
}

// A web view gone before its registration script could run: the page never got the record, so
// the call fails and no listener is left to hold a close or receive deliveries.
TEST(EventCommandsTest, ListenWhoseRegistrationIsDroppedFailsAndAddsNothing) {
  Harness h;
  h.gone.insert("main");
  EXPECT_EQ(h.call("listen", R"({"event":"zunelo://close-requested","target":)"
                             R"({"kind":"Window","label":"main"},"handler":5})"),
            InvokeResponse::error("cannot register the listener: web view main is gone"));
  EXPECT_TRUE(app::close_holders(h.bus->listeners, "main").empty());
  h.gone.clear();
  h.call("emit", R"({"event":"zunelo://close-requested"})");
  EXPECT_TRUE(h.scripts.empty());
}

// The payload is passed on as text; at the deepest nesting a call may carry, that must stay
// cheap (the serialiser once took seconds per payload thousands of levels deep).
TEST(EventCommandsTest, EmitPassesOnAPayloadNestedToTheDepthLimit) {
  Harness h;
  const auto id = h.listen("e", R"({"kind":"Any"})");
  const std::size_t levels = kMaxJsonDepth - 1;  // the call's own object is one level
  const std::string payload = std::string(levels, '[') + std::string(levels, ']');
  h.scripts.clear();
  EXPECT_EQ(h.call("emit", R"({"event":"e","payload":)" + payload + "}"),
            InvokeResponse::json("null"));
  EXPECT_EQ(h.scripts["main"], std::vector{delivery_script("e", payload, {id})});
}

TEST(EventCommandsTest, BadArgumentsAreRefused) {
  Harness h;
  struct Case {
    std::string command, payload, error;
  };
  const std::string bad_name =
      "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
  const Case cases[] = {
      {"listen", R"({"event":"a b","target":{"kind":"Any"},"handler":1})",
       "invalid args `event` for command `listen`: " + bad_name},
      {"emit", R"({"event":"</script>"})", "invalid args `event` for command `emit`: " + bad_name},
      {"listen", R"({"event":"a","target":{"kind":"Window"},"handler":1})",
       "invalid args `target` for command `listen`: missing field `label`"},
      {"listen", R"({"event":"a","target":{"kind":"Any"},"handler":-1})",
       "invalid args `handler` for command `listen`: invalid value: integer `-1`, expected u32"},
      {"listen", R"({"event":"a","target":{"kind":"Any"},"handler":4294967296})",
       "invalid args `handler` for command `listen`: invalid value: integer `4294967296`, expected "
       "u32"},
      {"listen", R"({"event":"a","target":{"kind":"Any"}})",
       "invalid args `handler` for command `listen`: command listen missing required key handler"},
      {"unlisten", R"({"event":"a","eventId":"1"})",
       "invalid args `eventId` for command `unlisten`: invalid type: string \"1\", expected u32"},
  };
  for (const auto& c : cases) {
    auto answer = h.call(c.command, c.payload);
    EXPECT_EQ(answer, InvokeResponse::error(c.error)) << c.payload;
  }
  EXPECT_TRUE(h.scripts.empty());
}

// Only listeners for the window itself hold its close, and only those registered by a document
// of the origin of their web view's top-level document: the host runs its scripts in that
// document alone and could ask no other (a sub-frame of another origin, say).
TEST(EventCommandsTest, CloseIsHeldOnlyByListenersForTheWindowOfTheTopDocumentsOrigin) {
  const std::string window = R"({"kind":"Window","label":"main"})";
  struct Case {
    std::string target;
    std::string origin;    // of the registering document
    std::string document;  // of the top-level document; empty: the host knows of none
    bool held;
  };
  const Case cases[] = {
      {window, Harness::kAppOrigin, Harness::kAppOrigin, true},
      {R"({"kind":"WebviewWindow","label":"main"})", Harness::kAppOrigin, Harness::kAppOrigin,
       true},
      {R"({"kind":"Any"})", Harness::kAppOrigin, Harness::kAppOrigin, false},
      {R"({"kind":"AnyLabel","label":"main"})", Harness::kAppOrigin, Harness::kAppOrigin, false},
      {R"({"kind":"Webview","label":"main"})", Harness::kAppOrigin, Harness::kAppOrigin, false},
      {R"({"kind":"Window","label":"other"})", Harness::kAppOrigin, Harness::kAppOrigin, false},
      // An app-origin sub-frame in a remote page, and the other way round.
      {window, Harness::kAppOrigin, "http://127.0.0.1:8000", false},
      {window, "http://127.0.0.1:8000", Harness::kAppOrigin, false},
      // Opaque origins are never the same origin, and nothing is known before a commit.
      {window, "null", "null", false},
      {window, Harness::kAppOrigin, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " from " + c.origin + " in " + c.document);
    Harness h;
    h.bus->document_origin = [&c](const std::string& webview) {
      return webview == "side" ? c.document : std::string(Harness::kAppOrigin);
    };
    const auto id = h.listen("zunelo://close-requested", c.target, "side", c.origin);
    h.listen("zunelo://close-requested", R"({"kind":"Any"})", "main");
    using Holders = std::map<std::string, std::vector<std::uint32_t>>;
    const Holders expected = c.held ? Holders{{"side", {id}}} : Holders{};
    EXPECT_EQ(app::close_holders(h.bus->listeners, "main"), expected);
  }
}

TEST(EventScriptsTest, AClosesQuestionTravelsWithTheDelivery) {
  const CloseQuestion question{"0a1b'</script>", {4, 7}};
  EXPECT_EQ(delivery_script("zunelo://close-requested", "null", {4, 5, 7}, &question),
            "(function () { const fn = window['__ZUNELO_EVENT_DELIVER__']; fn && "
            "fn({event: \"zunelo://close-requested\", payload: null}, JSON.parse('[4,5,7]'), "
            "{token: \"0a1b'\\u003c/script\\u003e\", holders: [4,7]}) })()");
}

TEST(DragEmissionTest, PayloadsAndInvalidPaths) {
  using platform::DragKind;
  platform::DragEvent enter{DragKind::Enter, {"/tmp/a b.txt", "/tmp/\xC3\xA9\"'\\"}, 10, 20.5};
  auto e = app::detail::drag_emission(enter);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->suffix, "drag-enter");
  EXPECT_EQ(boost::json::serialize(e->payload),
            R"({"paths":["/tmp/a b.txt","/tmp/é\"'\\"],"position":{"x":1E1,"y":2.05E1}})");
  auto over = app::detail::drag_emission({DragKind::Over, {}, 1, 2});
  ASSERT_TRUE(over);
  EXPECT_EQ(over->suffix, "drag-over");
  EXPECT_FALSE(over->payload.as_object().contains("paths"));
  auto leave = app::detail::drag_emission({DragKind::Leave, {}, 0, 0});
  ASSERT_TRUE(leave);
  EXPECT_TRUE(leave->payload.is_null());
  auto bad = app::detail::drag_emission({DragKind::Drop, {"/tmp/\xFF"}, 0, 0});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace zunelo::bridge
