#include <gtest/gtest.h>

#include <algorithm>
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
  const std::string_view shim = scripts::notification_shim_js;
  ASSERT_EQ(count(shim, "__TEMPLATE_windows__"), 1u);
  // ... as the right-hand side of an "or".
  std::string_view before = shim.substr(0, shim.find("__TEMPLATE_windows__"));
  while (before.ends_with(' ')) before.remove_suffix(1);
  EXPECT_TRUE(before.ends_with("||"))
      << before.substr(before.size() - std::min(before.size(), std::size_t{40}));
}

}  // namespace
}  // namespace zunelo
