#include "app/config.hpp"

#include <gtest/gtest.h>

#include <boost/url/parse.hpp>

#include "embedded/page_scripts.hpp"
#include "support/window_entry_printer.hpp"

namespace zunelo::app {
namespace {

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
  WindowEntry expected;
  expected.url = WindowUrl{WindowUrl::Kind::External, kMerchantLoginUrl};
  expected.title = "Zunelo - Painel do Comerciante";
  expected.center = true;
  expected.width = 1024.0;
  expected.height = 768.0;
  expected.min_width = 444.0;
  expected.min_height = 768.0;
  expected.maximizable = false;
  expected.devtools = true;
  EXPECT_EQ(windows[0], expected);
  EXPECT_EQ(windows[0].label, "main");
  EXPECT_TRUE(windows[0].create);
}

TEST(ConfigTest, WindowUrlIsTheHttpsLoginPage) {
  const auto& config = context().config;
  auto url = boost::urls::parse_absolute_uri(config.app.windows[0].url.value);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_FALSE(url->encoded_host().empty());
  EXPECT_EQ(url->path(), "/backend/merchants/login");
  EXPECT_FALSE(url->has_query());
  EXPECT_FALSE(url->has_fragment());
  EXPECT_EQ(config.build.dev_url, config.app.windows[0].url.value);
}

TEST(ConfigTest, TopLevelAndSections) {
  const auto& config = context().config;
  EXPECT_EQ(config.product_name, "Zunelo");
  EXPECT_EQ(config.version, kVersion);
  EXPECT_EQ(config.identifier, "com.varten.app");
  EXPECT_FALSE(config.schema);
  EXPECT_FALSE(config.main_binary_name);
  EXPECT_TRUE(config.service_settings.empty());

  EXPECT_TRUE(config.app.global_page_api);
  EXPECT_FALSE(config.app.tray_icon);

  const auto& security = config.app.security;
  EXPECT_FALSE(security.csp);
  EXPECT_FALSE(security.dev_csp);
  EXPECT_FALSE(security.freeze_prototype);
  EXPECT_EQ(security.disable_asset_csp_rewriting, DisableAssetCspRewriting{false});
  EXPECT_FALSE(security.asset_protocol.enabled);
  EXPECT_TRUE(security.asset_protocol.scope.empty());
  EXPECT_EQ(security.pattern.kind, PagePattern::Kind::Plain);
  EXPECT_TRUE(security.capabilities.empty());
  EXPECT_FALSE(security.headers);
}

TEST(ConfigTest, FrontendIsTheDistDirectory) {
  Config config = context().config;
  ASSERT_TRUE(config.build.frontend);
  ASSERT_TRUE(std::holds_alternative<FrontendDir>(*config.build.frontend));
  EXPECT_EQ(std::get<FrontendDir>(*config.build.frontend).path, "../dist");
  EXPECT_FALSE(frontend_is_url(config));

  config.build.frontend = FrontendUrl{"http://localhost:5173"};
  EXPECT_TRUE(frontend_is_url(config));
  config.build.frontend = std::vector<std::string>{"index.html"};
  EXPECT_FALSE(frontend_is_url(config));
  config.build.frontend.reset();
  EXPECT_FALSE(frontend_is_url(config));
}

TEST(ConfigTest, PackagingUsesTheInstalledEngine) {
  const auto& packaging = context().config.packaging;
  EXPECT_EQ(packaging.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                       "icons/128x128@2x.png", "icons/icon.icns",
                                                       "icons/icon.ico"}));
  EXPECT_EQ(packaging.engine_install_mode.kind, EngineInstallMode::Kind::DownloadBootstrapper);
  EXPECT_TRUE(packaging.engine_install_mode.silent);
}

TEST(ConfigTest, PackageInformation) {
  const auto& package = context().package;
  EXPECT_EQ(package.name, "Zunelo");
  EXPECT_EQ(package.version.to_string(), kVersion);
  EXPECT_TRUE(package.version.pre.empty());
  EXPECT_TRUE(package.version.build.empty());
  EXPECT_EQ(package.authors, "you");
  EXPECT_FALSE(package.description.empty());
  EXPECT_EQ(package.package_name, "zunelo");
}

TEST(ConfigTest, SemVerText) {
  struct Case {
    SemVer version;
    const char* text;
  };
  const Case cases[] = {
      {{1, 2, 0, "", ""}, "1.2.0"},
      {{0, 0, 0, "", ""}, "0.0.0"},
      {{10, 20, 30, "", ""}, "10.20.30"},
      {{1, 2, 0, "alpha.1", ""}, "1.2.0-alpha.1"},
      {{1, 2, 0, "", "build.5"}, "1.2.0+build.5"},
      {{1, 2, 0, "rc.1", "sha.abc"}, "1.2.0-rc.1+sha.abc"},
      {{18446744073709551615u, 0, 1, "", ""}, "18446744073709551615.0.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.version.to_string(), c.text);
}

TEST(ConfigTest, DefaultWindowIconIsTheEmbedded128pxRgba) {
  const auto& icon = context().default_window_icon;
  EXPECT_EQ(icon.width, 128u);
  EXPECT_EQ(icon.height, 128u);
  ASSERT_EQ(icon.rgba.size(), 65536u);
  // A real picture: transparent corners, opaque middle.
  EXPECT_EQ(icon.rgba[3], 0);
  const std::size_t middle = (64 * 128 + 64) * 4;
  EXPECT_EQ(icon.rgba[middle + 3], 255);
}

TEST(ConfigTest, GlobalPageApiScriptsInOrder) {
  const auto& scripts = context().global_page_api_scripts;
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[0].data(), scripts::page_api_js.data());
  EXPECT_EQ(scripts[1].data(), scripts::notification_api_js.data());
  EXPECT_EQ(scripts[2].data(), scripts::opener_api_js.data());
}

}  // namespace
}  // namespace zunelo::app
