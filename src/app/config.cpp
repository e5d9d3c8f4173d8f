/*
 * Assembles the fixed configuration in one pass from compiled constants and embedded data. The
 * window URL is checked first, then moved into the single window entry; the icon's size is checked
 * after that. Either check failing returns an error instead of a partly filled context.
 */
#include "app/config.hpp"

#include <boost/url/parse.hpp>

#include "embedded/app_icon.hpp"
#include "embedded/page_scripts.hpp"

namespace zunelo::app {
namespace detail {
namespace {

inline constexpr std::uint32_t kIconSize = 128;

// The compiled URLs are fixed texts; a typo in one must still end as an error, not a crash.
Result<std::string> checked_url(const char* what, std::string_view text) {
  // parse_uri requires a scheme, so a relative text such as "index.html" fails here.
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed)
    return fail("the compiled {} \"{}\" is not a valid URL: {}", what, text,
                parsed.error().message());
  return std::string(text);
}

// Fields not set here keep the WindowEntry defaults. The minimum height equals the initial height,
// so only the width can shrink, from 1024 to 444.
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
  return entry;
}

}  // namespace
}  // namespace detail

Result<Context> build_context() {
  auto window_url = detail::checked_url("window URL", kMerchantLoginUrl);
  if (!window_url) return std::move(window_url).error();

  Context context;
  Config& config = context.config;
  config.product_name = kProductName;
  config.version = kVersion;
  config.identifier = kIdentifier;

  config.app.windows = {detail::main_window(std::move(*window_url))};
  config.app.security = SecurityConfig{
      .csp = std::nullopt, .freeze_prototype = false, .disable_asset_csp_rewriting = false};
  config.app.global_page_api = true;
  config.service_settings.clear();

  // Icon holds a span, not a copy, so the embedded pixels must outlive the context.
  context.default_window_icon =
      Icon{zunelo::icons::default_window_icon_rgba, detail::kIconSize, detail::kIconSize};
  // Four bytes per pixel: 4 * 128 * 128 = 65536 bytes. Replacing the image with another size means
  // changing kIconSize too.
  if (context.default_window_icon.rgba.size() !=
      std::size_t{4} * detail::kIconSize * detail::kIconSize)
    return fail("the embedded window icon has {} bytes, expected {}",
                context.default_window_icon.rgba.size(), 4 * detail::kIconSize * detail::kIconSize);

  if (config.app.global_page_api) {
    context.global_page_api_scripts = {
        zunelo::scripts::page_api_js, zunelo::scripts::page_api_menu_js,
        zunelo::scripts::page_api_tray_js, zunelo::scripts::notification_api_js,
        zunelo::scripts::opener_api_js};
  }
  return context;
}

}  // namespace zunelo::app
