// The notification group's commands for a page's standard Notification, on the fake backend:
// notify with `web`, then what next_event tells and close does, as the server shows, clicks,
// closes and goes away. Toast jobs run on the real serial thread; a gate in the fake server
// holds Notify's answer where a case needs the notification caught while it is being sent.

#include "app/commands/notification_group.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "base/runtime.hpp"
#include "support/fake_backend.hpp"
#include "support/invoke_response_printer.hpp"
#include "support/window_entry.hpp"

namespace zunelo::app {
namespace {

using bridge::InvokeResponse;

constexpr auto kDeadline = std::chrono::seconds(30);

// The document a call comes from: its web view and origin.
struct Page {
  std::string label, origin;
};
const Page kMain{"main", "zunelo://localhost"};
const Page kOtherOrigin{"main", "https://painel.varten.com.br"};
const Page kOtherView{"other", "zunelo://localhost"};

std::string token(int n) {
  return fmt::format("{:032x}", n);
}

const InvokeResponse kNull = InvokeResponse::json("null");
const InvokeResponse kNotFound = InvokeResponse::error("notification not found");
std::string web_refusal(const std::string& reason) {
  return "invalid args `web` for command `notify`: " + reason;
}

// One call's answer, which may come from any thread, at once or later.
class Answer {
 public:
  void set(InvokeResponse response) {
    std::lock_guard lock(mutex_);
    value_ = std::move(response);
    came_.notify_all();
  }
  bool came() {
    std::lock_guard lock(mutex_);
    return value_.has_value();
  }
  InvokeResponse wait() {
    std::unique_lock lock(mutex_);
    came_.wait_for(lock, kDeadline, [&] { return value_.has_value(); });
    return value_ ? *value_ : InvokeResponse::error("no answer");
  }

 private:
  std::mutex mutex_;
  std::condition_variable came_;
  std::optional<InvokeResponse> value_;
};
using AnswerPtr = std::shared_ptr<Answer>;

// An event as next_event answers it: its name, or the refusal.
std::string event_of(const InvokeResponse& answer) {
  if (answer.kind == InvokeResponse::Kind::Error) return "refused: " + answer.data;
  const auto value = boost::json::parse(answer.data);
  return value.is_string() ? std::string(value.get_string()) : "not a name: " + answer.data;
}

// Holds every Notify inside the fake server until released.
class Gate {
 public:
  void pass(std::uint32_t id) {
    std::unique_lock lock(mutex_);
    reached_.push_back(id);
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  // The id of the first notification held.
  std::uint32_t first_held() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kDeadline, [&] { return !reached_.empty(); });
    return reached_.empty() ? 0 : reached_.front();
  }
  void release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint32_t> reached_;
  bool open_ = false;
};

// Every toast job handed to the serial thread so far has run.
void drain_serial() {
  auto done = std::make_shared<std::promise<void>>();
  auto ran = done->get_future();
  spawn_serial([done] { done->set_value(); });
  ASSERT_EQ(ran.wait_for(kDeadline), std::future_status::ready);
}

class NotificationGroupTest : public ::testing::Test {
 public:  // the cases' tables act on the fixture
  NotificationGroupTest() : app_(*build_context(), services_, &backend_) {
    EXPECT_TRUE(app_.create_window(testing::incognito_entry("main")));
    EXPECT_TRUE(group_.setup(app_, boost::json::value()));
  }
  ~NotificationGroupTest() override {
    gate_.release();
    drain_serial();  // no job outlives the backend it calls
  }

  AnswerPtr send(const Page& page, const std::string& command, const std::string& payload) {
    auto answer = std::make_shared<Answer>();
    bridge::Invoke invoke;
    invoke.command = command;
    invoke.body = boost::json::parse(payload);
    invoke.webview = {page.label, page.label, nullptr, page.origin};
    invoke.respond = [answer](InvokeResponse r) { answer->set(std::move(r)); };
    EXPECT_TRUE(group_.handles(command)) << command;
    group_.handle(std::move(invoke));
    return answer;
  }

  // notify with `web` = {"token": token(n), "tag": tag} and `more` members.
  InvokeResponse notify(const Page& page, int n, const std::string& tag = "",
                        const std::string& more = "") {
    return send(page, "notify",
                fmt::format(R"({{"options":{{"title":"T{}","body":"B"}},)"
                            R"("web":{{"token":"{}","tag":{}{}}}}})",
                            n, token(n), boost::json::serialize(boost::json::value(tag)), more))
        ->wait();
  }
  AnswerPtr next(const Page& page, int n) {
    return send(page, "next_event", fmt::format(R"({{"token":"{}"}})", token(n)));
  }
  std::string event(const Page& page, int n) { return event_of(next(page, n)->wait()); }
  InvokeResponse close(const Page& page, int n) {
    return send(page, "close", fmt::format(R"({{"token":"{}"}})", token(n)))->wait();
  }

  // A notification of kMain, shown: the id the server gave it.
  std::uint32_t shown(int n, const std::string& tag = "") {
    const std::size_t before = backend_.wait_for_notifications(0).size();
    EXPECT_EQ(notify(kMain, n, tag), kNull);
    EXPECT_EQ(event(kMain, n), "show");
    const auto sent = backend_.wait_for_notifications(before + 1);
    return sent.size() > before ? backend_.last_notification_id() : 0;
  }
  // The request Notify got for the latest notification.
  platform::NotifyRequest last_request() { return backend_.wait_for_notifications(0).back(); }

  void hold_notify() {
    backend_.while_notifying = [this](std::uint32_t id) { gate_.pass(id); };
  }

  testing::FakeBackend backend_;
  ServiceList services_;
  App app_;
  Service group_ = notification_group();
  Gate gate_;
};

TEST_F(NotificationGroupTest, TheWebArgumentIsCheckedAndShapesTheDesktopNotification) {
  const std::string tag_1024 = [] {
    std::string t;
    for (int i = 0; i < 341; ++i) t += "\xE2\x82\xAC";  // three bytes each
    return t + "a";
  }();
  struct Row {
    std::string web;  // $T stands for a token of the row's own
    std::optional<std::string> refusal;
    bool persistent = false;
  };
  const std::vector<Row> rows = {
      {R"({"token":"$T","tag":""})", {}},
      {R"({"token":"$T","tag":"pedido-42","requireInteraction":true,"renotify":true,"x":[1]})",
       {},
       true},
      {R"({"token":"$T","tag":"","requireInteraction":null,"renotify":null})", {}},
      {R"({"token":"$T","tag":")" + tag_1024 + R"("})", {}},
      {R"({"token":"$T","tag":")" + tag_1024 + R"(b"})",
       web_refusal("invalid length 1025, expected a tag of at most 1024 bytes")},
      {"5", web_refusal("invalid type: integer `5`, expected struct WebOptions")},
      {"[]", web_refusal("invalid type: sequence, expected struct WebOptions")},
      {R"({"tag":""})", web_refusal("missing field `token`")},
      {R"({"token":"$T"})", web_refusal("missing field `tag`")},
      {R"({"token":"0123456789ABCDEF0123456789abcdef","tag":""})",
       web_refusal(R"(invalid value: string "0123456789ABCDEF0123456789abcdef", )"
                   "expected lower-case hex digits")},
      {R"({"token":"0123456789abcdefg123456789abcdef","tag":""})",
       web_refusal(R"(invalid value: string "0123456789abcdefg123456789abcdef", )"
                   "expected lower-case hex digits")},
      {R"({"token":"0123456789abcdef0123456789abcde","tag":""})",
       web_refusal("invalid length 31, expected 32 lower-case hex digits")},
      {R"({"token":"0123456789abcdef0123456789abcdef0","tag":""})",
       web_refusal("invalid length 33, expected 32 lower-case hex digits")},
      {R"({"token":"</script>\u2028","tag":""})",
       web_refusal("invalid length 12, expected 32 lower-case hex digits")},
      {R"({"token":5,"tag":""})", web_refusal("invalid type: integer `5`, expected a string")},
      {R"({"token":"$T","tag":7})", web_refusal("invalid type: integer `7`, expected a string")},
      {R"({"token":"$T","tag":"","requireInteraction":"yes"})",
       web_refusal(R"(invalid type: string "yes", expected a boolean)")},
      {R"({"token":"$T","tag":"","renotify":1})",
       web_refusal("invalid type: integer `1`, expected a boolean")},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.web);
    std::string web = row.web;
    if (const auto at = web.find("$T"); at != std::string::npos) web.replace(at, 2, token(++n));
    const std::size_t before = backend_.wait_for_notifications(0).size();
    const auto answer =
        send(kMain, "notify", R"({"options":{"title":"T"},"web":)" + web + "}")->wait();
    if (row.refusal) {
      EXPECT_EQ(answer, InvokeResponse::error(*row.refusal));
      continue;
    }
    ASSERT_EQ(answer, kNull);
    EXPECT_EQ(event(kMain, n), "show");
    const auto sent = backend_.wait_for_notifications(before + 1);
    ASSERT_EQ(sent.size(), before + 1);
    // It may be clicked, and it stays on screen if the page asked for that.
    EXPECT_TRUE(sent.back().activatable);
    EXPECT_EQ(sent.back().persistent, row.persistent);
    EXPECT_EQ(sent.back().replaces_id, 0u);
  }
  drain_serial();
  // A refused call sent nothing.
  EXPECT_EQ(backend_.wait_for_notifications(0).size(), 4u);
}

TEST_F(NotificationGroupTest, WithoutTheWebArgumentNotifyIsWhatItWas) {
  for (const char* payload : {R"({"options":{"title":"T","body":"B"}})",
                              R"({"options":{"title":"T","body":"B"},"web":null})"}) {
    SCOPED_TRACE(payload);
    EXPECT_EQ(send(kMain, "notify", payload)->wait(), kNull);
  }
  const auto sent = backend_.wait_for_notifications(2);
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& request : sent) {
    EXPECT_EQ(request.summary, "T");
    EXPECT_FALSE(request.activatable);  // nobody would hear of the click
    EXPECT_FALSE(request.persistent);
    EXPECT_EQ(request.replaces_id, 0u);
  }
  // Their ids name nothing a page could ask about.
  backend_.server_activates(1);
  EXPECT_TRUE(backend_.presented.empty());
}

TEST_F(NotificationGroupTest, ARefusedNotifyLeavesItsTokenFree) {
  // The record is read first, and its refusal is the one the page gets.
  const auto bad_options = send(kMain, "notify",
                                fmt::format(R"({{"options":{{"title":5}},)"
                                            R"("web":{{"token":"{}","tag":""}}}})",
                                            token(1)))
                               ->wait();
  EXPECT_EQ(bad_options,
            InvokeResponse::error(
                "invalid args `options` for command `notify`: invalid type: integer `5`, "
                "expected a string"));
  EXPECT_EQ(send(kMain, "notify", R"({"options":{"title":5},"web":{"token":5}})")->wait(),
            bad_options);
  EXPECT_EQ(next(kMain, 1)->wait(), kNotFound);
  // Free for a notification that is accepted, and then taken while it lives.
  EXPECT_EQ(notify(kMain, 1), kNull);
  EXPECT_EQ(notify(kMain, 1), InvokeResponse::error("notification token already in use"));
  EXPECT_EQ(event(kMain, 1), "show");
  EXPECT_EQ(notify(kOtherOrigin, 1), kNull);  // another document's names are its own
}

TEST_F(NotificationGroupTest, OnceShownTheServerAndThePageDecideWhatComes) {
  using Fixture = NotificationGroupTest;
  struct Row {
    const char* name;
    std::function<void(Fixture&, int n, std::uint32_t id)> act;
    std::vector<std::string> events;  // after "show", in order
    bool closed_at_server = false;    // CloseNotification for its id
    bool brought_to_front = false;
    bool still_live = false;  // else forgotten: its token is not found
  };
  const std::vector<Row> rows = {
      {"the user clicks it",
       [](Fixture& f, int, std::uint32_t id) { f.backend_.server_activates(id); },
       {"click"},
       false,
       true,
       true},
      {"the user clicks twice, then closes it",
       [](Fixture& f, int, std::uint32_t id) {
         f.backend_.server_activates(id);
         f.backend_.server_activates(id);
         f.backend_.server_closes(id);
       },
       {"click", "click", "close"},
       false,
       true},
      {"the server closes it",
       [](Fixture& f, int, std::uint32_t id) { f.backend_.server_closes(id); },
       {"close"}},
      {"the page closes it",
       [](Fixture& f, int n, std::uint32_t) { EXPECT_EQ(f.close(kMain, n), kNull); },
       {"close"},
       true},
      {"the page closes it twice, and the server confirms",
       [](Fixture& f, int n, std::uint32_t id) {
         EXPECT_EQ(f.close(kMain, n), kNull);
         EXPECT_EQ(f.close(kMain, n), kNull);
         f.backend_.server_closes(id);
       },
       {"close"},
       true},
      {"the server goes away",
       [](Fixture& f, int, std::uint32_t) { f.backend_.server_goes(); },
       {"close"}},
      {"another program's notification is clicked and closed",
       [](Fixture& f, int, std::uint32_t id) {
         f.backend_.server_activates(id + 1000);
         f.backend_.server_closes(id + 1000);
       },
       {},
       false,
       false,
       true},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::uint32_t id = shown(++n);
    const std::size_t presented = backend_.presented.size();
    row.act(*this, n, id);
    for (const auto& expected : row.events) EXPECT_EQ(event(kMain, n), expected);
    drain_serial();
    const auto closes = backend_.wait_for_closes(0);
    EXPECT_EQ(std::count(closes.begin(), closes.end(), id), row.closed_at_server ? 1 : 0);
    EXPECT_EQ(backend_.presented.size() > presented, row.brought_to_front);
    if (row.still_live) {
      EXPECT_FALSE(next(kMain, n)->came());  // waits for what comes next
      EXPECT_EQ(close(kMain, n), kNull);
    } else {
      EXPECT_EQ(next(kMain, n)->wait(), kNotFound);
    }
  }
}

TEST_F(NotificationGroupTest, AHeldNextEventIsAnsweredWhenTheEventComes) {
  const std::uint32_t id = shown(1);
  const AnswerPtr held = next(kMain, 1);
  EXPECT_FALSE(held->came());
  EXPECT_EQ(next(kMain, 1)->wait(), InvokeResponse::error("notification is already being watched"));
  backend_.server_activates(id);
  EXPECT_EQ(event_of(held->wait()), "click");
  EXPECT_EQ(backend_.presented, std::vector<platform::WindowId>{backend_.id_of("main")});
  // Watched again once answered.
  const AnswerPtr again = next(kMain, 1);
  backend_.server_closes(id);
  EXPECT_EQ(event_of(again->wait()), "close");
}

TEST_F(NotificationGroupTest, ANotificationThatCannotBeShownGivesError) {
  backend_.notify_failure = Error{"Timeout was reached"};
  EXPECT_EQ(notify(kMain, 1), kNull);  // told null first, as any notify
  EXPECT_EQ(event(kMain, 1), "error");
  EXPECT_EQ(next(kMain, 1)->wait(), kNotFound);

  // Nothing at all shows notifications: the engine was not loaded.
  ServiceList services;
  App engineless(*build_context(), services, nullptr);
  Service group = notification_group();
  ASSERT_TRUE(group.setup(engineless, boost::json::value()));
  auto answer = std::make_shared<Answer>();
  auto call = [&](const std::string& command, const std::string& payload) {
    answer = std::make_shared<Answer>();
    bridge::Invoke invoke;
    invoke.command = command;
    invoke.body = boost::json::parse(payload);
    invoke.webview = {"main", "main", nullptr, kMain.origin};
    invoke.respond = [a = answer](InvokeResponse r) { a->set(std::move(r)); };
    group.handle(std::move(invoke));
    return answer->wait();
  };
  EXPECT_EQ(call("notify",
                 fmt::format(R"({{"options":{{}},"web":{{"token":"{}","tag":""}}}})", token(2))),
            kNull);
  EXPECT_EQ(event_of(call("next_event", fmt::format(R"({{"token":"{}"}})", token(2)))), "error");
}

TEST_F(NotificationGroupTest, ThePageClosesItBeforeItsIdIsKnown) {
  hold_notify();
  // While Notify is under way: closed as soon as the id comes, and never shown to the page.
  EXPECT_EQ(notify(kMain, 1), kNull);
  const std::uint32_t id = gate_.first_held();
  EXPECT_EQ(close(kMain, 1), kNull);
  EXPECT_EQ(event(kMain, 1), "close");
  // Before its turn, behind that one: never sent at all.
  EXPECT_EQ(notify(kMain, 2), kNull);
  EXPECT_EQ(close(kMain, 2), kNull);
  EXPECT_EQ(event(kMain, 2), "close");
  gate_.release();
  EXPECT_EQ(backend_.wait_for_closes(1), std::vector<std::uint32_t>{id});
  drain_serial();
  EXPECT_EQ(backend_.wait_for_notifications(0).size(), 1u);
  for (int n : {1, 2}) EXPECT_EQ(next(kMain, n)->wait(), kNotFound);
}

TEST_F(NotificationGroupTest, TheServersNewsOfANotificationMayComeBeforeItsId) {
  struct Row {
    const char* name;
    std::function<void(testing::FakeBackend&, std::uint32_t id)> news;
    std::vector<std::string> events;
    bool brought_to_front = false;
  };
  const std::vector<Row> rows = {
      {"closed at once",
       [](testing::FakeBackend& b, std::uint32_t id) { b.server_closes(id); },
       {"show", "close"}},
      {"clicked at once",
       [](testing::FakeBackend& b, std::uint32_t id) { b.server_activates(id); },
       {"show", "click"},
       true},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The server has answered Notify, and its signal reaches the loop before the answer
    // reaches the job.
    Gate gate;
    backend_.while_notifying = [&gate](std::uint32_t id) { gate.pass(id); };
    EXPECT_EQ(notify(kMain, ++n), kNull);
    row.news(backend_, gate.first_held());
    gate.release();
    for (const auto& expected : row.events) EXPECT_EQ(event(kMain, n), expected);
    drain_serial();
    backend_.while_notifying = nullptr;
    const std::size_t presented = backend_.presented.size();
    backend_.run_posted();
    EXPECT_EQ(backend_.presented.size() > presented, row.brought_to_front);
    EXPECT_EQ(close(kMain, n), kNull);
  }
}

TEST_F(NotificationGroupTest, ALaterNotificationWithTheSameTagReplacesTheShownOne) {
  struct Row {
    const char* name;
    Page page;  // of the second
    std::string first_tag, second_tag;
    bool replaces = false;
  };
  const std::vector<Row> rows = {
      {"same document, same tag", kMain, "pedido-42", "pedido-42", true},
      {"same document, another tag", kMain, "pedido-42", "pedido-43"},
      {"same document, no tags", kMain, "", ""},
      {"tags differing in case", kMain, "Pedido", "pedido"},
      {"another origin, same tag", kOtherOrigin, "pedido-42", "pedido-42"},
      {"another web view, same tag", kOtherView, "pedido-42", "pedido-42"},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const int first = ++n, second = ++n;
    const std::uint32_t id = shown(first, row.first_tag);
    ASSERT_EQ(notify(row.page, second, row.second_tag), kNull);
    EXPECT_EQ(event(row.page, second), "show");
    EXPECT_EQ(last_request().replaces_id, row.replaces ? id : 0u);
    if (row.replaces) {
      EXPECT_EQ(event(kMain, first), "close");
      EXPECT_EQ(next(kMain, first)->wait(), kNotFound);
    } else {
      EXPECT_FALSE(next(kMain, first)->came());
      EXPECT_EQ(close(kMain, first), kNull);
    }
    EXPECT_EQ(close(row.page, second), kNull);
    // The replaced one was taken off by the replacement, not closed.
    drain_serial();
    const auto closes = backend_.wait_for_closes(0);
    EXPECT_EQ(std::count(closes.begin(), closes.end(), id), 1);
  }
}

TEST_F(NotificationGroupTest, ATagReplacesOneThatIsNotShownYet) {
  // Behind a notification held at the server, `first` and `second` carry the same tag.
  struct Row {
    const char* name;
    bool first_under_way;  // the held one is `first` itself; else one without a tag
    bool close_second;     // the page closes the replacement before its turn
    bool first_sent, second_sent;
    bool first_id_closed;  // what `first` left on the desktop goes
  };
  const std::vector<Row> rows = {
      {"while it is being sent", true, false, true, true, false},
      {"before its turn", false, false, false, true, false},
      {"while it is being sent, and the replacement is closed", true, true, true, false, true},
      {"before its turn, and the replacement is closed", false, true, false, false, false},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Gate gate;
    backend_.while_notifying = [&gate](std::uint32_t id) { gate.pass(id); };
    const std::size_t sent_before = backend_.wait_for_notifications(0).size();
    const std::size_t closes_before = backend_.wait_for_closes(0).size();
    const int blocker = ++n, first = ++n, second = ++n;
    if (!row.first_under_way) {
      ASSERT_EQ(notify(kMain, blocker), kNull);
    }
    ASSERT_EQ(notify(kMain, first, "t"), kNull);
    const std::uint32_t held = gate.first_held();
    ASSERT_EQ(notify(kMain, second, "t"), kNull);
    EXPECT_EQ(event(kMain, first), "close");
    if (row.close_second) {
      EXPECT_EQ(close(kMain, second), kNull);
    }
    gate.release();
    if (!row.close_second) {
      EXPECT_EQ(event(kMain, second), "show");
    }
    drain_serial();
    backend_.while_notifying = nullptr;

    const auto sent = backend_.wait_for_notifications(0);
    std::vector<std::string> titles;
    for (std::size_t i = sent_before; i < sent.size(); ++i) titles.push_back(sent[i].summary);
    std::vector<std::string> expected;
    if (!row.first_under_way) expected.push_back(fmt::format("T{}", blocker));
    if (row.first_sent) expected.push_back(fmt::format("T{}", first));
    if (row.second_sent) expected.push_back(fmt::format("T{}", second));
    EXPECT_EQ(titles, expected);
    // The replacement takes over what `first` put on the desktop, if anything.
    if (row.second_sent) {
      EXPECT_EQ(sent.back().replaces_id, row.first_sent ? held : 0u);
    }
    const auto closes = backend_.wait_for_closes(0);
    EXPECT_EQ(
        std::vector<std::uint32_t>(closes.begin() + closes_before, closes.end()),
        row.first_id_closed ? std::vector<std::uint32_t>{held} : std::vector<std::uint32_t>{});
    for (int each : {blocker, first, second}) (void)close(kMain, each);
    drain_serial();
  }
}

TEST_F(NotificationGroupTest, AServerThatCameBackKnowsNothingOfTheLastOnesIds) {
  const std::uint32_t id = shown(1, "pedido-42");
  backend_.server_goes();
  EXPECT_EQ(event(kMain, 1), "close");
  EXPECT_EQ(notify(kMain, 2, "pedido-42"), kNull);
  EXPECT_EQ(event(kMain, 2), "show");
  EXPECT_EQ(last_request().replaces_id, 0u);
  // Its own id is news of the new server's notification only.
  backend_.server_closes(id);
  EXPECT_FALSE(next(kMain, 2)->came());
}

TEST_F(NotificationGroupTest, ATokenNamesANotificationOnlyInItsOwnDocument) {
  const std::uint32_t id = shown(1);
  struct Row {
    const char* name;
    Page page;
    int n;
  };
  const Row rows[] = {
      {"another origin in the same web view", kOtherOrigin, 1},
      {"another web view at the same origin", kOtherView, 1},
      {"a token never made", kMain, 99},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(next(row.page, row.n)->wait(), kNotFound);
    EXPECT_EQ(close(row.page, row.n), kNull);  // closing what is not there is no error
  }
  drain_serial();
  EXPECT_TRUE(backend_.wait_for_closes(0).empty());
  // The notification is still its own document's.
  backend_.server_activates(id);
  EXPECT_EQ(event(kMain, 1), "click");
}

TEST_F(NotificationGroupTest, ADocumentRemembersAtMostTheLimit) {
  hold_notify();  // the first is held at the server, the rest wait their turn
  constexpr int kLimit = 256;
  for (int n = 1; n <= kLimit; ++n) ASSERT_EQ(notify(kMain, n), kNull) << n;
  const auto too_many = InvokeResponse::error("too many notifications");
  EXPECT_EQ(notify(kMain, kLimit + 1), too_many);
  EXPECT_EQ(notify(kOtherOrigin, kLimit + 1), kNull);  // a document's limit is its own
  // One closed, and its close taken: forgotten, and its place free.
  EXPECT_EQ(close(kMain, 2), kNull);
  EXPECT_EQ(event(kMain, 2), "close");
  EXPECT_EQ(notify(kMain, kLimit + 1), kNull);
  EXPECT_EQ(notify(kMain, kLimit + 2), too_many);
  // One closed whose page has not asked yet: its place goes to the next before a refusal.
  EXPECT_EQ(close(kMain, 3), kNull);
  EXPECT_EQ(notify(kMain, kLimit + 2), kNull);
  EXPECT_EQ(next(kMain, 3)->wait(), kNotFound);
  EXPECT_EQ(notify(kMain, kLimit + 3), too_many);
  // Closed before their turn, they are never sent.
  for (int n = 1; n <= kLimit + 2; ++n) (void)close(kMain, n);
  (void)close(kOtherOrigin, kLimit + 1);
}

}  // namespace
}  // namespace zunelo::app
