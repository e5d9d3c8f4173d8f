// The table of live notifications where the order of threads decides: records read on the pool
// settle in any order, yet notifications start in the order their document sent them. The
// commands' own cases, on the fake backend, are in tests/unit/app/commands.

#include "notification/live_notifications.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zunelo::notification {
namespace {

const Document kPage{"main", "zunelo://localhost"};

WebOptions web(char name, std::string tag) {
  return {std::string(kTokenLength, name), std::move(tag)};
}

TEST(LiveNotificationsTest, NotificationsStartInTheOrderTheirDocumentSentThem) {
  // a and b share a tag, so b must replace a, whichever record was read first.
  struct Row {
    std::string settled;  // in this order; upper case: refused
    std::string started;
    bool a_replaced = false;
  };
  const Row rows[] = {
      {"abc", "abc", true}, {"cba", "abc", true}, {"bca", "abc", true},
      {"Abc", "bc", false}, {"cbA", "bc", false}, {"aBc", "ac", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.settled);
    LiveNotifications live;
    std::map<char, LiveNotifications::Ticket> tickets;
    for (char name : std::string("abc")) {
      auto place = live.reserve(kPage, web(name, name == 'c' ? "" : "order-7"));
      ASSERT_TRUE(std::holds_alternative<LiveNotifications::Ticket>(place));
      tickets[name] = std::get<LiveNotifications::Ticket>(place);
    }
    std::string started;
    for (char settled : row.settled) {
      const char name = static_cast<char>(std::tolower(settled));
      if (settled != name)
        live.refuse(tickets[name]);
      else
        live.accept(tickets[name], [&started, name] { started += name; });
    }
    EXPECT_EQ(started, row.started);
    std::vector<WebEvent> a_events;
    const auto refused = live.next_event(kPage, std::string(kTokenLength, 'a'),
                                         [&](WebEvent event) { a_events.push_back(event); });
    if (row.started.find('a') == std::string::npos) {
      EXPECT_EQ(refused, LiveNotifications::Refusal::NotFound);  // forgotten once refused
    } else {
      EXPECT_FALSE(refused);
      EXPECT_EQ(a_events, row.a_replaced ? std::vector{WebEvent::Close} : std::vector<WebEvent>{});
    }
  }
}

TEST(LiveNotificationsTest, OneClosedBeforeItsRecordIsReadNeverStarts) {
  LiveNotifications live;
  const auto ticket = std::get<LiveNotifications::Ticket>(live.reserve(kPage, web('a', "t")));
  std::vector<WebEvent> events;
  EXPECT_FALSE(live.next_event(kPage, std::string(kTokenLength, 'a'),
                               [&](WebEvent event) { events.push_back(event); }));
  EXPECT_EQ(live.close(kPage, std::string(kTokenLength, 'a')), std::nullopt);
  EXPECT_EQ(events, std::vector{WebEvent::Close});
  bool started = false;
  live.accept(ticket, [&] { started = true; });
  EXPECT_FALSE(started);
  // Nor does it hold its tag: the next with it replaces nothing.
  const auto next = std::get<LiveNotifications::Ticket>(live.reserve(kPage, web('b', "t")));
  live.accept(next, [] {});
  EXPECT_EQ(live.begin_send(next), 0u);
}

}  // namespace
}  // namespace zunelo::notification
