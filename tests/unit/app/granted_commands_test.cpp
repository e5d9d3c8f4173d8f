// What the main window's pages are granted against what the host answers: a grant for a
// command no group answers is a call that can only fail, and a group that stops answering one
// of its granted commands breaks the page that uses it.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "app/app.hpp"
#include "app/commands/notification_group.hpp"
#include "app/commands/stock_groups.hpp"
#include "bridge/acl/capability_table.hpp"

namespace zunelo::app {
namespace {

TEST(GrantedCommandsTest, EveryGrantedCommandIsAnsweredBesideTheGroupsNoHostCodeAnswers) {
  ServiceList services;
  services.add(notification_group());
  App app(*build_context(), services, nullptr);
  ASSERT_TRUE(register_stock_groups(app));
  auto table = bridge::app_capability_table();
  ASSERT_TRUE(table) << table.error().message;

  std::map<std::string, std::set<std::string>> answered, unanswered;  // group -> commands
  for (const auto& [name, entries] : table->allowed) {
    ASSERT_TRUE(name.starts_with("plugin:")) << name;
    const auto bar = name.find('|');
    const std::string group = name.substr(7, bar - 7);
    const std::string command = name.substr(bar + 1);
    auto service = services.find(group);
    const bool answers = service && service->handles && service->handles(command);
    (answers ? answered : unanswered)[group].insert(command);
  }
  // The page API offers menus, tray icons and an opener; this program answers none of them,
  // and of the notification commands only the five the page's Notification needs.
  for (const char* group : {"menu", "opener", "tray"}) {
    EXPECT_FALSE(answered.contains(group)) << group;
    EXPECT_TRUE(unanswered.contains(group)) << group;
  }
  EXPECT_EQ(answered["notification"],
            (std::set<std::string>{"close", "is_permission_granted", "next_event", "notify",
                                   "request_permission"}));
  std::set<std::string> partly;
  for (const auto& [group, commands] : unanswered) partly.insert(group);
  EXPECT_EQ(partly, (std::set<std::string>{"menu", "notification", "opener", "tray"}))
      << "a stock group does not answer a command its pages are granted";
  std::set<std::string> answering;
  for (const auto& [group, commands] : answered) answering.insert(group);
  EXPECT_EQ(answering, (std::set<std::string>{"app", "event", "image", "notification", "path",
                                              "resources", "webview", "window"}));
}

}  // namespace
}  // namespace zunelo::app
