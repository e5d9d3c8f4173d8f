#include "app/commands/window_events.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/commands/stock_groups.hpp"
#include "bridge/events/event_scripts.hpp"
#include "bridge/names.hpp"
#include "platform/webview.hpp"
#include "platform/window.hpp"
#include "support/fake_backend.hpp"
#include "support/invoke_response_printer.hpp"
#include "support/window_entry.hpp"

namespace zunelo::app {
namespace {

using bridge::InvokeResponse;
using zunelo::testing::FakeBackend;

WindowEntry entry(std::string label) {
  return testing::incognito_entry(std::move(label));
}

// The delivery a page gets, with the payload spelt as the host spells it.
std::string delivery(std::string_view event, std::string_view payload,
                     const std::vector<std::uint32_t>& ids,
                     const bridge::CloseQuestion* question = nullptr) {
  return bridge::delivery_script(event, boost::json::serialize(boost::json::parse(payload)), ids,
                                 question);
}

constexpr const char* kPageUrl = "zunelo://localhost/index.html";
constexpr const char* kAppOrigin = "zunelo://localhost";

// The token of the close question in a delivery script, or nothing.
std::optional<std::string> token_in(const std::string& script) {
  const std::string head = "{token: \"";
  const auto at = script.find(head);
  if (at == std::string::npos) return std::nullopt;
  const auto start = at + head.size();
  return script.substr(start, script.find('"', start) - start);
}

// The application with its stock groups on the fake engine; pages call the event and window
// groups as the bridge would hand their calls on. Each window shows a document of the app
// origin, and pages call from that origin unless told.
struct Harness {
  FakeBackend backend;
  ServiceList services;
  App app{*build_context(), services, &backend};

  Harness() { EXPECT_TRUE(register_stock_groups(app)); }

  void open(const std::string& label) {
    EXPECT_TRUE(app.create_window(entry(label)));
    backend.load(backend.id_of(label), platform::LoadEvent::Committed, kPageUrl);
    backend.run_posted();
  }

  InvokeResponse call(const std::string& group, const std::string& from, const std::string& command,
                      std::string_view payload, const std::string& origin = kAppOrigin,
                      bool settle = true) {
    std::optional<InvokeResponse> answer;
    bridge::Invoke invoke;
    invoke.command = command;
    invoke.body = boost::json::parse(payload);
    invoke.webview = {from, from,
                      [this, from](std::string script) { app.eval(from, std::move(script)); },
                      origin};
    invoke.respond = [&answer](InvokeResponse r) { answer = std::move(r); };
    services.find(group)->handle(std::move(invoke));
    if (settle) backend.run_posted();
    if (!answer) {
      ADD_FAILURE() << command << " was never answered";
      return InvokeResponse::error("no answer");
    }
    return *answer;
  }

  // A listener of the page in window `page`; its registration is already in the page.
  std::uint32_t listen(const std::string& page, const std::string& event, const std::string& target,
                       const std::string& origin = kAppOrigin) {
    auto answer =
        call("event", page, "listen",
             R"({"event":")" + event + R"(","target":)" + target + R"(,"handler":7})", origin);
    EXPECT_EQ(answer.kind, InvokeResponse::Kind::Json) << answer.data;
    backend.window(page).scripts.clear();
    return static_cast<std::uint32_t>(std::stoul(answer.data));
  }

  // What the page in window `label` was sent since last asked.
  std::vector<std::string> told(const std::string& label) {
    backend.run_posted();
    return std::exchange(backend.window(label).scripts, {});
  }

  // Asks for main's close, which a listener holds: what `page` was told, and the token its
  // delivery asked with.
  struct Asked {
    std::vector<std::string> told;
    std::string token;
  };
  Asked ask_close(const std::string& page) {
    EXPECT_FALSE(backend.request_close(backend.id_of("main")));
    Asked asked{told(page), {}};
    auto token = asked.told.size() == 1 ? token_in(asked.told[0]) : std::nullopt;
    EXPECT_TRUE(token) << "not asked";
    asked.token = token.value_or("");
    return asked;
  }
};

TEST(WindowEventsTest, ACloseWithNoListenerDestroysTheWindowAndTheLastOneEndsTheLoop) {
  Harness h;
  h.open("main");
  h.open("side");
  EXPECT_TRUE(h.backend.request_close(h.backend.id_of("side")));
  EXPECT_FALSE(h.backend.window("side").alive);
  EXPECT_EQ(h.app.window_labels(), std::vector<std::string>{"main"});
  EXPECT_FALSE(h.backend.exit_code);

  EXPECT_TRUE(h.backend.request_close(h.backend.id_of("main")));
  EXPECT_TRUE(h.app.window_labels().empty());
  EXPECT_EQ(h.backend.exit_code, 0);
}

// A page listening for the window's close request keeps the window: the page is told, and
// its handler destroys the window (unless it prevents that).
TEST(WindowEventsTest, AListenerForTheWindowHoldsTheCloseUntilThePageDestroysIt) {
  struct Case {
    const char* page;
    const char* target;
  };
  const Case cases[] = {{"main", R"({"kind":"Window","label":"main"})"},
                        {"main", R"({"kind":"WebviewWindow","label":"main"})"},
                        {"side", R"({"kind":"Window","label":"main"})"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " " + c.target);
    Harness h;
    h.open("main");
    h.open("side");
    const auto id = h.listen(c.page, "zunelo://close-requested", c.target);

    const auto asked = h.ask_close(c.page);
    EXPECT_TRUE(h.backend.window("main").alive);
    const bridge::CloseQuestion question{asked.token, {id}};
    EXPECT_EQ(asked.told,
              std::vector{delivery("zunelo://close-requested", "null", {id}, &question)});
    EXPECT_EQ(asked.token.size(), 32u);
    // Another click asks again, with a token of its own.
    EXPECT_NE(h.ask_close(c.page).token, asked.token);

    EXPECT_EQ(h.call("window", c.page, "destroy", R"({"label":"main"})"),
              InvokeResponse::json("null"));
    EXPECT_FALSE(h.backend.window("main").alive);
    EXPECT_FALSE(h.backend.exit_code);
    EXPECT_TRUE(h.backend.request_close(h.backend.id_of("side")));
    EXPECT_EQ(h.backend.exit_code, 0);
  }
}

// The page API's close handler answers "let it close", with the request's token, when the
// page did not prevent it; the delivery function answers with the token alone when none of
// its listeners that hold the close is live.
TEST(WindowEventsTest, APageAskedAboutTheCloseLetsTheWindowCloseWithTheToken) {
  struct Case {
    const char* page;
    const char* label;  // the window the answer names; none: it names none
  };
  const Case cases[] = {{"main", "main"}, {"main", nullptr}, {"side", "main"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " " + (c.label ? c.label : "-"));
    Harness h;
    h.open("main");
    h.open("side");
    h.listen(c.page, "zunelo://close-requested", R"({"kind":"Window","label":"main"})");
    const auto token = h.ask_close(c.page).token;
    boost::json::object answer{{"token", token}};
    if (c.label) answer["label"] = c.label;
    EXPECT_EQ(h.call(bridge::names::kCloseGroup, c.page, "allow", boost::json::serialize(answer)),
              InvokeResponse::json("null"));
    EXPECT_FALSE(h.backend.window("main").alive);
    EXPECT_EQ(h.app.window_labels(), std::vector<std::string>{"side"});
  }
}

// Any other answer is refused as the capability table refuses what it does not grant, and
// the window stays: the answer lacks the token the asked document was given (a sub-frame of
// the web view, or any other document, never sees it), the page was not asked, or not about
// this window, or is no longer the document that was asked.
TEST(WindowEventsTest, OnlyTheDocumentAskedAboutAPendingCloseMayLetTheWindowClose) {
  const auto refused =
      InvokeResponse::error("Command plugin:zunelo-close|allow not allowed by ACL");
  // What the answer says, given the token main's page was asked with (empty: not asked).
  using Answer = std::function<std::string(const std::string& token)>;
  const Answer with_token = [](const std::string& token) {
    return R"({"label":"main","token":")" + token + R"("})";
  };
  struct Case {
    const char* name;
    bool ask;
    std::function<void(Harness&)> between;  // after the question, before the answer
    const char* from;
    Answer answer;
  };
  const auto nothing = [](Harness&) {};
  const Case cases[] = {
      {"nothing asked yet", false, nothing, "main",
       [](const std::string&) { return R"({"label":"main","token":""})"; }},
      {"no token", true, nothing, "main", [](const std::string&) { return R"({"label":"main"})"; }},
      {"a guessed token", true, nothing, "main",
       [](const std::string& token) {
         return R"({"label":"main","token":")" + std::string(token.size(), '0') + R"("})";
       }},
      {"a token that is no text", true, nothing, "main",
       [](const std::string&) { return R"({"label":"main","token":7})"; }},
      {"the token, from a web view not asked", true, nothing, "side", with_token},
      {"the token, about another window", true, nothing, "main",
       [](const std::string& token) { return R"({"label":"side","token":")" + token + R"("})"; }},
      {"the token, with a label that is no text", true, nothing, "main",
       [](const std::string& token) { return R"({"label":["main"],"token":")" + token + R"("})"; }},
      {"the token of a request asked again since", true, [](Harness& h) { h.ask_close("main"); },
       "main", with_token},
      {"the token, from a later document", true,
       [](Harness& h) {
         h.backend.load(h.backend.id_of("main"), platform::LoadEvent::Committed,
                        "zunelo://localhost/other.html");
       },
       "main", with_token},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.open("main");
    h.open("side");
    h.listen("main", "zunelo://close-requested", R"({"kind":"Window","label":"main"})");
    h.listen("side", "zunelo://close-requested", R"({"kind":"Any"})");
    const std::string token = c.ask ? h.ask_close("main").token : std::string();
    c.between(h);
    EXPECT_EQ(h.call(bridge::names::kCloseGroup, c.from, "allow", c.answer(token)), refused);
    EXPECT_TRUE(h.backend.window("main").alive);
  }
}

// A later start that asks for the window (it is then told the window is shown) withdraws a
// close its page held: the page's answer, given before the request was carried out or after,
// no longer closes the window.
TEST(WindowEventsTest, ALaterStartsRequestForTheWindowWithdrawsAHeldClose) {
  for (const bool answered_first : {true, false}) {
    SCOPED_TRACE(answered_first ? "answered, not yet carried out" : "not answered yet");
    Harness h;
    h.open("main");
    h.listen("main", "zunelo://close-requested", R"({"kind":"Window","label":"main"})");
    const auto token = h.ask_close("main").token;
    const std::string answer = R"({"label":"main","token":")" + token + R"("})";
    if (answered_first) {
      EXPECT_EQ(h.call(bridge::names::kCloseGroup, "main", "allow", answer, kAppOrigin, false),
                InvokeResponse::json("null"));
      h.app.bring_to_front();
    } else {
      h.app.bring_to_front();
      EXPECT_EQ(h.call(bridge::names::kCloseGroup, "main", "allow", answer),
                InvokeResponse::error("Command plugin:zunelo-close|allow not allowed by ACL"));
    }
    h.backend.run_posted();
    EXPECT_TRUE(h.backend.window("main").alive);
    EXPECT_EQ(h.backend.presented, std::vector{h.backend.id_of("main")});
    // The next close is asked about afresh.
    EXPECT_EQ(h.call(bridge::names::kCloseGroup, "main", "allow",
                     R"({"label":"main","token":")" + h.ask_close("main").token + R"("})"),
              InvokeResponse::json("null"));
    EXPECT_FALSE(h.backend.window("main").alive);
  }
}

// A listener holds the close only when its document has the origin of the top-level document
// the web view last committed: one of another origin (a sub-frame) cannot be asked, and the
// close goes at once.
TEST(WindowEventsTest, OnlyAListenerOfTheTopDocumentsOriginHoldsTheClose) {
  struct Case {
    const char* top;     // the URL the web view committed
    const char* origin;  // of the document that listens
    bool held;
  };
  const Case cases[] = {
      {kPageUrl, kAppOrigin, true},
      {kPageUrl, "http://127.0.0.1:8000", false},
      {"http://127.0.0.1:8000/panel", kAppOrigin, false},
      {"http://127.0.0.1:8000/panel", "http://127.0.0.1:8000", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.origin) + " in " + c.top);
    Harness h;
    h.open("main");
    h.backend.load(h.backend.id_of("main"), platform::LoadEvent::Committed, c.top);
    h.listen("main", "zunelo://close-requested", R"({"kind":"Window","label":"main"})", c.origin);
    EXPECT_EQ(h.backend.request_close(h.backend.id_of("main")), !c.held);
    EXPECT_EQ(h.backend.window("main").alive, c.held);
  }
}

// The session ending (SIGTERM, SIGHUP, SIGINT) is not a request pages may hold back: every
// window goes, and the loop ends with 0.
TEST(WindowEventsTest, TheSessionsEndClosesEveryWindowHeldOrNot) {
  Harness h;
  h.open("main");
  h.open("side");
  h.listen("main", "zunelo://close-requested", R"({"kind":"Window","label":"main"})");
  h.app.close_all();
  EXPECT_FALSE(h.backend.window("main").alive);
  EXPECT_FALSE(h.backend.window("side").alive);
  EXPECT_TRUE(h.told("main").empty());
  EXPECT_EQ(h.backend.exit_code, 0);
}

TEST(WindowEventsTest, ListenersNotForTheWindowAreToldButDoNotHoldIt) {
  Harness h;
  h.open("main");
  h.open("side");
  const auto any = h.listen("side", "zunelo://close-requested", R"({"kind":"Any"})");
  h.listen("side", "zunelo://close-requested", R"({"kind":"Window","label":"side"})");
  h.listen("main", "zunelo://close-requested", R"({"kind":"Webview","label":"main"})");
  const auto gone =
      h.listen("main", "zunelo://close-requested", R"({"kind":"Window","label":"main"})");
  h.call("event", "main", "unlisten",
         R"({"event":"zunelo://close-requested","eventId":)" + std::to_string(gone) + "}");

  EXPECT_TRUE(h.backend.request_close(h.backend.id_of("main")));
  EXPECT_FALSE(h.backend.window("main").alive);
  EXPECT_EQ(h.told("side"), std::vector{delivery("zunelo://close-requested", "null", {any})});
}

// A document's listeners go with the document. A close listener of an earlier document
// would otherwise hold the close for good: the notice goes to a document that never
// registered it, so nothing lets the window close.
TEST(WindowEventsTest, TheListenerOfADocumentThatIsGoneNoLongerHoldsTheClose) {
  const std::string url = "https://painel.varten.com.br/backend/merchants/panel";
  struct Case {
    const char* name;
    const char* page;  // the window whose page listens for main's close
    std::function<void(Harness&)> gone;
  };
  const Case cases[] = {
      {"navigated away", "main",
       [&](Harness& h) {
         const auto id = h.backend.id_of("main");
         h.backend.load(id, platform::LoadEvent::Started, url);
         h.backend.load(id, platform::LoadEvent::Committed, url);
         h.backend.load(id, platform::LoadEvent::Finished, url);
       }},
      {"web process died", "main",
       [](Harness& h) { h.backend.terminate_web_process(h.backend.id_of("main")); }},
      {"window destroyed", "side",
       [](Harness& h) { h.backend.destroy_window(h.backend.id_of("side")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.open("main");
    h.open("side");
    h.listen(c.page, "zunelo://close-requested", R"({"kind":"Window","label":"main"})");
    c.gone(h);
    EXPECT_TRUE(h.backend.request_close(h.backend.id_of("main")));
    EXPECT_FALSE(h.backend.window("main").alive);
  }
}

// Only the document that goes takes its listeners along: a load that has not replaced the
// document yet leaves them, and the next document's own listeners hold the close again.
TEST(WindowEventsTest, TheNextDocumentsListenerHoldsTheCloseAgain) {
  Harness h;
  h.open("main");
  h.open("side");
  const auto main = h.backend.id_of("main");
  const std::string target = R"({"kind":"Window","label":"main"})";
  const auto old_id = h.listen("main", "zunelo://close-requested", target);
  const auto side_id = h.listen("side", "zunelo://close-requested", target);

  h.backend.load(main, platform::LoadEvent::Started, "zunelo://localhost/download");
  auto asked = h.ask_close("main");
  bridge::CloseQuestion question{asked.token, {old_id}};
  EXPECT_EQ(asked.told,
            std::vector{delivery("zunelo://close-requested", "null", {old_id}, &question)});
  h.told("side");

  h.backend.load(main, platform::LoadEvent::Committed, "zunelo://localhost/panel.html");
  const auto new_id = h.listen("main", "zunelo://close-requested", target);
  asked = h.ask_close("main");
  question = {asked.token, {new_id}};
  EXPECT_EQ(asked.told,
            std::vector{delivery("zunelo://close-requested", "null", {new_id}, &question)});
  // The other window's page was asked with the same request's token.
  question.holders = {side_id};
  EXPECT_EQ(h.told("side"),
            std::vector{delivery("zunelo://close-requested", "null", {side_id}, &question)});
  EXPECT_TRUE(h.backend.window("main").alive);
}

TEST(WindowEventsTest, WindowEventsReachOnlyThatWindowsListeners) {
  using Fire = std::function<void(FakeBackend&, platform::WindowId)>;
  struct Case {
    Fire fire;
    const char* event;
    const char* payload;
  };
  const Case cases[] = {
      {[](FakeBackend& b, auto id) { b.resize(id, 800, 600); }, "zunelo://resize",
       R"({"width":800,"height":600})"},
      {[](FakeBackend& b, auto id) { b.move(id, -8, 1200); }, "zunelo://move",
       R"({"x":-8,"y":1200})"},
      {[](FakeBackend& b, auto id) { b.focus(id, true); }, "zunelo://focus", "null"},
      {[](FakeBackend& b, auto id) { b.focus(id, false); }, "zunelo://blur", "null"},
      {[](FakeBackend& b, auto id) { b.change_scale(id, 2, 1600, 1200); }, "zunelo://scale-change",
       R"({"scaleFactor":2.0,"size":{"width":1600,"height":1200}})"},
      {[](FakeBackend& b, auto id) { b.change_theme(id, true); }, "zunelo://theme-changed",
       R"("dark")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    Harness h;
    h.open("main");
    h.open("side");
    const auto mine = h.listen("main", c.event, R"({"kind":"Window","label":"main"})");
    h.listen("main", c.event, R"({"kind":"Window","label":"side"})");
    c.fire(h.backend, h.backend.id_of("main"));
    EXPECT_EQ(h.told("main"), std::vector{delivery(c.event, c.payload, {mine})});
  }
}

// The desktop reports theme settings one at a time; a report that leaves the theme as it was
// is not a change. The first report is compared with the theme the window opened with.
TEST(WindowEventsTest, ThemeChangedOnlyWhenTheThemeChanges) {
  for (const bool opened_dark : {false, true}) {
    SCOPED_TRACE(opened_dark);
    Harness h;
    h.backend.dark = opened_dark;
    h.open("main");
    const auto id =
        h.listen("main", "zunelo://theme-changed", R"({"kind":"Window","label":"main"})");
    const auto main = h.backend.id_of("main");
    const bool reports[] = {opened_dark, !opened_dark, !opened_dark, opened_dark, opened_dark};
    for (bool dark : reports) h.backend.change_theme(main, dark);
    auto payload = [](bool dark) { return dark ? R"("dark")" : R"("light")"; };
    EXPECT_EQ(h.told("main"),
              (std::vector{delivery("zunelo://theme-changed", payload(!opened_dark), {id}),
                           delivery("zunelo://theme-changed", payload(opened_dark), {id})}));
  }
}

// The web view went away before the registration script reached it: the page is told so and no
// listener holds the window's close.
TEST(WindowEventsTest, ListenForAWindowGoneMeanwhileFails) {
  Harness h;
  h.open("main");
  h.open("side");
  std::optional<InvokeResponse> answer;
  bridge::Invoke invoke;
  invoke.command = "listen";
  invoke.body = boost::json::parse(
      R"({"event":"zunelo://close-requested","target":{"kind":"Window","label":"side"},"handler":1})");
  invoke.webview = {"side", "side", {}};
  invoke.respond = [&answer](InvokeResponse r) { answer = std::move(r); };
  h.services.find("event")->handle(std::move(invoke));
  h.backend.destroy_window(h.backend.id_of("side"));
  h.backend.run_posted();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, InvokeResponse::error("cannot register the listener: web view side is gone"));
  // A window opened again under the label closes at once: nothing left holds it.
  h.open("side");
  EXPECT_TRUE(h.backend.request_close(h.backend.id_of("side")));
}

TEST(WindowEventsTest, AnotherPageHearsThatTheWindowWasDestroyed) {
  Harness h;
  h.open("main");
  h.open("side");
  const auto id = h.listen("side", "zunelo://destroyed", R"({"kind":"Window","label":"main"})");
  h.backend.destroy_window(h.backend.id_of("main"));
  EXPECT_EQ(h.told("side"), std::vector{delivery("zunelo://destroyed", "null", {id})});
}

TEST(WindowEventsTest, EveryListenerHearsOfANewWindowAndItsWebview) {
  Harness h;
  h.open("main");
  const auto window = h.listen("main", "zunelo://window-created", R"({"kind":"Any"})");
  const auto webview = h.listen("main", "zunelo://webview-created", R"({"kind":"Any"})");
  h.open("side");
  EXPECT_EQ(h.told("main"),
            (std::vector{delivery("zunelo://window-created", R"({"label":"side"})", {window}),
                         delivery("zunelo://webview-created", R"({"label":"side"})", {webview})}));
}

TEST(WindowEventsTest, DragsReachTheWindowsListenersUnlessAPathIsNotUtf8) {
  Harness h;
  h.open("main");
  const auto id = h.listen("main", "zunelo://drag-drop", R"({"kind":"Window","label":"main"})");
  const auto main = h.backend.id_of("main");
  h.backend.drag(main, {platform::DragKind::Drop, {"/tmp/a b.txt", "/tmp/\"x\"</script>"}, 3, 4});
  EXPECT_EQ(h.told("main"),
            std::vector{delivery("zunelo://drag-drop",
                                 R"({"paths":["/tmp/a b.txt","/tmp/\"x\"</script>"],)"
                                 R"("position":{"x":3.0,"y":4.0}})",
                                 {id})});
  h.backend.drag(main, {platform::DragKind::Drop, {"/tmp/\xFF"}, 3, 4});
  EXPECT_TRUE(h.told("main").empty());
}

}  // namespace
}  // namespace zunelo::app
