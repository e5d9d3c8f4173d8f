/*
 * Checks the context that build_context() yields: the main window's entry, its login address, the
 * top-level settings, the window icon and the page API scripts. Every test reads the same context,
 * which the helper below builds on first use and hands out as const, so the tests do not depend on
 * the order they run in.
 */
#include "app/config.hpp"

#include <gtest/gtest.h>

#include <boost/url/parse.hpp>

#include "embedded/page_scripts.hpp"
#include "support/window_entry_printer.hpp"

namespace zunelo::app {
namespace {

// The static local is filled by the first test that calls this, and later calls return the same
// object. A failed build is therefore reported, with its message, in whichever test comes first.
const Context& context() {
  static const Context built = [] {
    auto result = build_context();
    EXPECT_TRUE(result) << result.error().message;
    return std::move(result).value();
  }();
  return built;
}

TEST(ConfigTest, MainEntryDiffersFromTheDefaultsInExactlyTheListedFields) {
  const auto& windows = context().config.app.windows;
  ASSERT_EQ(windows.size(), 1u);
  // Starts from the defaults, so only the fields assigned below are expected to differ from them.
  WindowEntry expected;
  expected.url = WindowUrl{WindowUrl::Kind::External, kMerchantLoginUrl};
  expected.title = "Zunelo - Painel do Comerciante";
  expected.center = true;
  expected.width = 1024.0;
  expected.height = 768.0;
  expected.min_width = 444.0;
  expected.min_height = 768.0;
  expected.maximizable = false;
  EXPECT_EQ(windows[0], expected);
  // Label and create are not assigned above, so a changed default would shift both sides of the
  // comparison alike. These two lines pin the actual values.
  EXPECT_EQ(windows[0].label, "main");
  EXPECT_TRUE(windows[0].create);
}

TEST(ConfigTest, WindowUrlIsTheHttpsLoginPage) {
  const auto& config = context().config;
  auto url = boost::urls::parse_absolute_uri(config.app.windows[0].url.value);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  // The host only has to be present; scheme and path are fixed exactly.
  EXPECT_FALSE(url->encoded_host().empty());
  EXPECT_EQ(url->path(), "/backend/merchants/login");
  EXPECT_FALSE(url->has_query());
  EXPECT_FALSE(url->has_fragment());
}

TEST(ConfigTest, TopLevelAndSections) {
  const auto& config = context().config;
  EXPECT_EQ(config.product_name, "Zunelo");
  EXPECT_EQ(config.version, kVersion);
  EXPECT_EQ(config.identifier, "com.varten.app");
  EXPECT_TRUE(config.service_settings.empty());

  EXPECT_TRUE(config.app.global_page_api);

  const auto& security = config.app.security;
  EXPECT_FALSE(security.csp);
  EXPECT_FALSE(security.freeze_prototype);
  EXPECT_EQ(security.disable_asset_csp_rewriting, DisableAssetCspRewriting{false});
}

TEST(ConfigTest, DefaultWindowIconIsTheEmbedded128pxRgba) {
  const auto& icon = context().default_window_icon;
  EXPECT_EQ(icon.width, 128u);
  EXPECT_EQ(icon.height, 128u);
  // 128 * 128 pixels of 4 bytes make 65536. This stops the test on a wrong size, because the
  // checks below index into the buffer.
  ASSERT_EQ(icon.rgba.size(), 65536u);
  // A real picture: transparent corners, opaque middle.
  EXPECT_EQ(icon.rgba[3], 0);
  // Row 64, column 64: (64 * 128 + 64) * 4 = 33024 is the pixel's first byte, and 3 further on is
  // its alpha.
  const std::size_t middle = (64 * 128 + 64) * 4;
  EXPECT_EQ(icon.rgba[middle + 3], 255);
}

TEST(ConfigTest, GlobalPageApiScriptsInOrder) {
  const auto& scripts = context().global_page_api_scripts;
  ASSERT_EQ(scripts.size(), 5u);
  // data() gives pointers, so these compare addresses, not text: each entry must be the embedded
  // script itself, at its place in the order.
  EXPECT_EQ(scripts[0].data(), scripts::page_api_js.data());
  EXPECT_EQ(scripts[1].data(), scripts::page_api_menu_js.data());
  EXPECT_EQ(scripts[2].data(), scripts::page_api_tray_js.data());
  EXPECT_EQ(scripts[3].data(), scripts::notification_api_js.data());
  EXPECT_EQ(scripts[4].data(), scripts::opener_api_js.data());
}

}  // namespace
}  // namespace zunelo::app
