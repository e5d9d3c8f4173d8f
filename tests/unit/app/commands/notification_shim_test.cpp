// The shim as the host serves it. How it behaves under each value of its platform flag is
// tested by running it (tests/js/notification.test.mjs); here, that the host fills the flag in.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/commands/notification_group.hpp"
#include "embedded/page_scripts.hpp"

namespace zunelo::app {
namespace {

TEST(NotificationShimTest, TheServedShimHasItsPlatformFlagSetAndNothingLeftToFill) {
  const auto served = notification_shim_script();
  ASSERT_TRUE(served) << served.error().message;
  EXPECT_EQ(served->find("__FILL_"), std::string::npos);
  // Where the source has the flag, the served script says "true" (the page thinks it runs on
  // Windows, where permission is never asked of the host), and nothing else differs.
  const std::string_view source = scripts::notification_shim_js;
  const auto flag = source.find("__FILL_WINDOWS__");
  ASSERT_NE(flag, std::string_view::npos);
  const std::string_view after = source.substr(flag + std::string_view("__FILL_WINDOWS__").size());
  EXPECT_EQ(*served, std::string(source.substr(0, flag)) + "true" + std::string(after));
}

}  // namespace
}  // namespace zunelo::app
