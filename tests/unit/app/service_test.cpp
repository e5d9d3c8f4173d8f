/*
 * Checks the order, replacement and setup rules of ServiceList, using services that write their
 * name into a log when their setup succeeds. The log shows which setups ran and in what order,
 * while names() and page_scripts() show the list itself. The fixture's App works on that same
 * list, so a setup or registration made through either is seen by both.
 */
#include "app/service.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/commands/stock_groups.hpp"
#include "bridge/names.hpp"

namespace zunelo::app {
namespace {

// A service that writes its name into `log` when it is set up; `broken` makes setup fail.
Service recording(const std::string& name, std::vector<std::string>& log, bool broken = false) {
  Service service;
  service.name = name;
  service.page_script = "// " + name;
  // `log` is held by reference and must outlive any setup call. A broken service returns before
  // writing, so it leaves no entry.
  service.setup = [&log, name, broken](App&, const boost::json::value&) -> Result<void> {
    if (broken) return fail("no disk");
    log.push_back(name);
    return {};
  };
  return service;
}

struct Fixture {
  // Declared before app, whose constructor uses it.
  ServiceList services;
  App app;
  Fixture() : app(*build_context(), services, nullptr) {}
};

TEST(ServiceListTest, RegisteringANameAgainReplacesItAtTheEnd) {
  Fixture f;
  std::vector<std::string> log;
  for (const char* name : {"a", "b", "c"}) f.services.add(recording(name, log));
  Service again = recording("b", log);
  again.page_script = "// b, second";
  f.services.add(again);

  // The replacement does not take over the old slot: a, b, c becomes a, c, b.
  EXPECT_EQ(f.services.names(), (std::vector<std::string>{"a", "c", "b"}));
  const auto scripts = f.services.page_scripts();
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts.back().second, "// b, second");
}

TEST(ServiceListTest, SetupRunsOncePerServiceInListOrder) {
  Fixture f;
  std::vector<std::string> log;
  for (const char* name : {"first", "second", "third"}) f.services.add(recording(name, log));
  ASSERT_TRUE(f.services.setup_one("second", f.app, {}));
  ASSERT_TRUE(f.services.setup_all(f.app, {}));
  ASSERT_TRUE(f.services.setup_all(f.app, {}));
  // "second" was set up alone, so the first setup_all skips it and adds "first" and "third"; the
  // repeated setup_all adds nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"second", "first", "third"}));
}

TEST(ServiceListTest, AFailedSetupNamesTheServiceAndStops) {
  Fixture f;
  std::vector<std::string> log;
  f.services.add(recording("disk", log, /*broken=*/true));
  f.services.add(recording("later", log));
  auto done = f.services.setup_all(f.app, {});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "failed to initialise service disk: no disk");
  // Empty because "disk" failed before logging and "later", behind it, was not reached.
  EXPECT_TRUE(log.empty());
}

// The entry registers the notification service first; the stock groups follow in their fixed
// order, each set up as it is registered, so the notification setup runs after all of them.
TEST(ServiceListTest, StockGroupsFollowTheNotificationServiceAndAreSetUpBeforeIt) {
  Fixture f;
  std::vector<std::string> log;
  f.services.add(recording("notification", log));
  ASSERT_TRUE(register_stock_groups(f.app));
  ASSERT_TRUE(f.services.setup_all(f.app, {}));

  EXPECT_EQ(f.services.names(),
            (std::vector<std::string>{"notification", "path", "event", "window", "webview", "app",
                                      "resources", "image", "menu", bridge::names::kChannelGroup,
                                      bridge::names::kCloseGroup}));
  // Stock groups do not write to this log, so the single entry shows that setup_all still reached
  // the service registered ahead of them.
  EXPECT_EQ(log, (std::vector<std::string>{"notification"}));
  EXPECT_FALSE(f.services.find("tray"));
}

}  // namespace
}  // namespace zunelo::app
