#include "app/config.hpp"

#include <boost/url/parse.hpp>

#include "embedded/app_icon.hpp"
#include "embedded/page_scripts.hpp"

namespace zunelo::app {
namespace detail {
namespace {

inline constexpr std::uint32_t kIconSize = 128;
inline constexpr const char* kFrontendDir = "../dist";

// The compiled URLs are fixed texts; a typo in one must still end as an error, not a crash.
Result<std::string> checked_url(const char* what, std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed)
    return fail("the compiled {} \"{}\" is not a valid URL: {}", what, text,
                parsed.error().message());
  return std::string(text);
}

WindowEntry main_window(std::string url) {
  WindowEntry entry;
  entry.label = kMainLabel;
  entry.url = WindowUrl{WindowUrl::Kind::External, std::move(url)};
  entry.title = kMainTitle;
  entry.center = true;
  entry.width = 1024.0;
  entry.height = 768.0;
  entry.min_width = 444.0;
  entry.min_height = 768.0;
  entry.maximizable = false;
  entry.devtools = true;
  return entry;
}

SecurityConfig security() {
  SecurityConfig security;
  security.csp.reset();
  security.dev_csp.reset();
  security.freeze_prototype = false;
  security.disable_asset_csp_rewriting = false;
  security.asset_protocol = AssetProtocol{.enabled = false, .scope = {}};
  security.pattern = PagePattern{PagePattern::Kind::Plain, {}};
  security.capabilities.clear();
  security.headers.reset();
  return security;
}

PackagingSection packaging() {
  PackagingSection packaging;
  packaging.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                     "icons/icon.icns", "icons/icon.ico"};
  packaging.engine_install_mode =
      EngineInstallMode{EngineInstallMode::Kind::DownloadBootstrapper, true, {}};
  return packaging;
}

PackageInfo package() {
  return PackageInfo{
      .name = kProductName,
      .version = SemVer{.major = 1, .minor = 2, .patch = 0, .pre = {}, .build = {}},
      .authors = "you",
      .description = "Desktop shell for the merchant panel",
      .package_name = "zunelo",
  };
}

}  // namespace
}  // namespace detail

std::string SemVer::to_string() const {
  auto text = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre.empty()) text += "-" + pre;
  if (!build.empty()) text += "+" + build;
  return text;
}

Result<Context> build_context() {
  auto window_url = detail::checked_url("window URL", kMerchantLoginUrl);
  if (!window_url) return std::move(window_url).error();
  auto dev_url = detail::checked_url("development URL", kMerchantLoginUrl);
  if (!dev_url) return std::move(dev_url).error();

  Context context;
  Config& config = context.config;
  config.product_name = kProductName;
  config.version = kVersion;
  config.identifier = kIdentifier;

  config.app.windows = {detail::main_window(std::move(*window_url))};
  config.app.security = detail::security();
  config.app.tray_icon.reset();
  config.app.global_page_api = true;
  config.app.macos_private_api = false;
  config.app.linux_app_id = false;

  config.build.dev_url = std::move(*dev_url);
  config.build.frontend = FrontendDir{detail::kFrontendDir};

  config.packaging = detail::packaging();
  config.service_settings.clear();

  context.package = detail::package();
  context.default_window_icon =
      Icon{zunelo::icons::default_window_icon_rgba, detail::kIconSize, detail::kIconSize};
  if (context.default_window_icon.rgba.size() !=
      std::size_t{4} * detail::kIconSize * detail::kIconSize)
    return fail("the embedded window icon has {} bytes, expected {}",
                context.default_window_icon.rgba.size(), 4 * detail::kIconSize * detail::kIconSize);

  if (config.app.global_page_api) {
    context.global_page_api_scripts = {zunelo::scripts::page_api_js,
                                       zunelo::scripts::notification_api_js,
                                       zunelo::scripts::opener_api_js};
  }
  return context;
}

bool frontend_is_url(const Config& config) {
  return config.build.frontend && std::holds_alternative<FrontendUrl>(*config.build.frontend);
}

}  // namespace zunelo::app
