// The shim as the host serves it. How it behaves is tested by running it
// (tests/js/notification.test.mjs); here, that the host serves it as it was embedded.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/commands/notification_group.hpp"
#include "embedded/page_scripts.hpp"

namespace zunelo::app {
namespace {

TEST(NotificationShimTest, TheServedShimIsTheEmbeddedOneWithNothingLeftToFill) {
  const auto served = notification_shim_script();
  ASSERT_TRUE(served) << served.error().message;
  EXPECT_EQ(served->find("__FILL_"), std::string::npos);
  EXPECT_EQ(*served, std::string(scripts::notification_shim_js));
}

}  // namespace
}  // namespace zunelo::app
