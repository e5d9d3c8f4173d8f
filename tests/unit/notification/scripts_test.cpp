#include <gtest/gtest.h>

#include <string_view>

#include "embedded/page_scripts.hpp"

namespace zunelo {
namespace {

std::size_t count(std::string_view text, std::string_view word) {
  std::size_t n = 0;
  for (auto pos = text.find(word); pos != std::string_view::npos; pos = text.find(word, pos + 1))
    ++n;
  return n;
}

// The host fills the platform flag in by plain text replacement; a second copy (say in a
// comment) or a missing one would change what every document gets.
TEST(NotificationScriptsTest, ShimCarriesThePlatformPlaceholderOnce) {
  EXPECT_EQ(count(scripts::notification_shim_js, "__TEMPLATE_windows__"), 1u);
  EXPECT_EQ(count(scripts::notification_shim_js, "|| __TEMPLATE_windows__"), 1u);
}

}  // namespace
}  // namespace zunelo
