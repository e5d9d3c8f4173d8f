/*
 * Signs a filled-in request once per form of product name, and checks that the sender fields are
 * set while summary and desktop entry stay as they were.
 */
#include "app/notification_sender.hpp"

#include <gtest/gtest.h>

#include "platform/notify_request.hpp"

namespace zunelo::app {
namespace {

TEST(NotificationSenderTest, NamesTheProductAndItsInstalledIcon) {
  struct Case {
    std::optional<std::string> product_name;
    std::string app_name;
  };
  // A missing name falls back to the identifier; an empty one counts as given and stays empty.
  const Case cases[] = {{"Zunelo", "Zunelo"}, {std::nullopt, "com.varten.app"}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.product_name.value_or("(none)"));
    platform::NotifyRequest request;
    request.summary = "Pedido 42";
    request.desktop_entry = "com.varten.app";
    sign_notification(request, "com.varten.app", c.product_name);
    EXPECT_EQ(request.app_name, c.app_name);
    EXPECT_EQ(request.app_icon, "com.varten.app");
    // The rest is the notification's own.
    EXPECT_EQ(request.summary, "Pedido 42");
    EXPECT_EQ(request.desktop_entry, "com.varten.app");
  }
}

}  // namespace
}  // namespace zunelo::app
