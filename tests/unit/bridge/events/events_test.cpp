#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <map>
#include <mutex>
#include <set>

#include "app/commands/window_events.hpp"
#include "bridge/events/event_bus.hpp"
#include "bridge/events/event_commands.hpp"
#include "bridge/events/event_name.hpp"
#include "bridge/events/event_scripts.hpp"
#include "bridge/events/event_target.hpp"
#include "bridge/events/listener_table.hpp"
#include "bridge/transport/json_text.hpp"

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
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_event_name(c.name), c.valid) << c.name;
  EXPECT_EQ(check_host_event_name("a b").error().message,
            "only alphanumeric, '-', '/', ':', '_' permitted for event names: a b");
  EXPECT_TRUE(check_host_event_name("ok"));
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

TEST(EventScriptsTest, RegistrationAndDeliveryText) {
  EXPECT_EQ(delivery_script("ns:a", "{\"x\":\"</script>\u2028'\\\\\"}", {3, 9}),
            "(function () { const fn = window['__ZUNELO_EVENT_DELIVER__']; fn && "
            "fn({event: \"ns:a\", payload: {\"x\":\"</script>\u2028'\\\\\"}}, [3,9]) })()");
  EXPECT_EQ(delivery_script("", "null", {}),
            "(function () { const fn = window['__ZUNELO_EVENT_DELIVER__']; fn && "
            "fn({event: \"\", payload: null}, []) })()");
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

// The event group driven as a page would, with scripts recorded per web view.
struct Harness {
  std::shared_ptr<EventBus> bus = std::make_shared<EventBus>();
  CommandTarget commands = event_commands(bus);
  std::mutex mutex;
  std::map<std::string, std::vector<std::string>> scripts;

  Harness() {
    bus->eval = [this](const std::string& webview, std::string script) {
      std::lock_guard lock(mutex);
      scripts[webview].push_back(std::move(script));
    };
  }

  InvokeResponse call(const std::string& command, const std::string& payload,
                      const std::string& webview = "main") {
    InvokeResponse answer;
    Invoke invoke;
    invoke.command = command;
    invoke.body = parse_json(payload).value();
    invoke.webview = WebviewRef{webview, webview, [this, webview](std::string script) {
                                  bus->eval(webview, std::move(script));
                                }};
    invoke.respond = [&answer](InvokeResponse r) { answer = std::move(r); };
    commands.handle(std::move(invoke));
    return answer;
  }

  std::uint32_t listen(const std::string& event, const std::string& target,
                       const std::string& webview = "main") {
    auto answer =
        call("listen", R"({"event":")" + event + R"(","target":)" + target + R"(,"handler":1})",
             webview);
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
       "invalid args `handler` for command `listen`: invalid value: -1, expected u32"},
      {"listen", R"({"event":"a","target":{"kind":"Any"},"handler":4294967296})",
       "invalid args `handler` for command `listen`: invalid value: 4294967296, expected u32"},
      {"listen", R"({"event":"a","target":{"kind":"Any"}})",
       "invalid args `handler` for command `listen`: command listen missing required key handler"},
      {"unlisten", R"({"event":"a","eventId":"1"})",
       "invalid args `eventId` for command `unlisten`: invalid value: \"1\", expected u32"},
  };
  for (const auto& c : cases) {
    auto answer = h.call(c.command, c.payload);
    EXPECT_EQ(answer, InvokeResponse::error(c.error)) << c.payload;
  }
  EXPECT_TRUE(h.scripts.empty());
}

TEST(EventCommandsTest, CloseIsHeldOnlyByListenersForTheWindow) {
  struct Case {
    std::string target;
    bool held;
  };
  const Case cases[] = {{R"({"kind":"Window","label":"main"})", true},
                        {R"({"kind":"WebviewWindow","label":"main"})", true},
                        {R"({"kind":"Any"})", false},
                        {R"({"kind":"AnyLabel","label":"main"})", false},
                        {R"({"kind":"Webview","label":"main"})", false},
                        {R"({"kind":"Window","label":"other"})", false}};
  for (const auto& c : cases) {
    Harness h;
    h.listen("zunelo://close-requested", c.target, "side");
    h.listen("zunelo://close-requested", R"({"kind":"Any"})", "main");
    EXPECT_EQ(app::close_holders(h.bus->listeners, "main"),
              c.held ? std::set<std::string>{"side"} : std::set<std::string>{})
        << c.target;
  }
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
