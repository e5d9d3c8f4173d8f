#pragma once
// The compiled configuration: every setting is fixed at build time and read-only at run time.

#include <boost/json/value.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "bridge/app_origin/csp.hpp"
#include "embedded/version.hpp"

namespace zunelo::app {

inline constexpr const char* kProductName = "Zunelo";
inline constexpr const char* kIdentifier = "com.varten.app";
inline constexpr const char* kMainLabel = "main";
inline constexpr const char* kMainTitle = "Zunelo - Painel do Comerciante";
inline constexpr const char* kMerchantLoginUrl =
    "https://painel.varten.com.br/backend/merchants/login";
// Title of a window entry that names none.
inline constexpr const char* kPlaceholderTitle = "Zunelo shell";

enum class Theme { Light, Dark };

// Where a window starts: an absolute URL, or a path served at the app origin.
struct WindowUrl {
  enum class Kind { External, App };
  Kind kind = Kind::App;
  std::string value = "index.html";
  bool operator==(const WindowUrl&) const = default;
};

// One window to create, with the defaults a window entry has when it names nothing else.
struct WindowEntry {
  std::string label = kMainLabel;
  bool create = true;
  WindowUrl url;
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x, y;
  double width = 800.0, height = 600.0;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = kPlaceholderTitle;
  bool fullscreen = false;
  bool focus = true;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;
  std::optional<std::string> additional_browser_args;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool use_https_scheme = false;
  bool javascript_disabled = false;

  bool operator==(const WindowEntry&) const = default;
};

using bridge::CspPolicy;
using bridge::DisableAssetCspRewriting;

struct SecurityConfig {
  std::optional<CspPolicy> csp;
  bool freeze_prototype = false;
  DisableAssetCspRewriting disable_asset_csp_rewriting = false;
};

struct AppSection {
  std::vector<WindowEntry> windows;
  SecurityConfig security;
  bool global_page_api = true;
};

struct Config {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  AppSection app;
  std::map<std::string, boost::json::value> service_settings;
};

// Settings of the product's configuration that this program reads nowhere, with their values
// here. They have no members: a setting gets one when code comes to read it.
//
//   window entry (main)    preventOverflow absent; focusable on; transparent off;
//                          alwaysOnBottom off; visibleOnAllWorkspaces off; contentProtected off;
//                          titleBarStyle visible; trafficLightPosition absent; hiddenTitle off;
//                          acceptFirstMouse off; tabbingIdentifier absent; shadow on;
//                          windowEffects absent; browserExtensionsEnabled off; devtools on (the
//                          inspector stays off: gtk/webview.cpp); backgroundColor absent;
//                          backgroundThrottling absent; allowLinkPreview on;
//                          disableInputAccessoryView off
//   top level              schema reference absent; main executable name absent
//   app                    tray icon absent (no tray); macOS private interfaces off; Linux
//                          application id off
//   app.security           development policy absent; asset protocol disabled, empty scope; page
//                          isolation plain; capability list empty (the capability table is
//                          compiled in whole); extra response headers absent
//   build                  development URL = the main window's URL; front-end location the
//                          directory "../dist", not a URL, so only the app origin is the
//                          front-end base (bridge/acl/origin.cpp)
//   packaging              icons icons/32x32.png, icons/128x128.png, icons/128x128@2x.png,
//                          icons/icon.icns, icons/icon.ico; engine installation: download the
//                          bootstrapper, silently (not the fixed runtime: the installed engine)
//   package information    name "Zunelo", version 1.2.0 (the app group answers from
//                          product_name and version above), authors "you", a description,
//                          package name "zunelo"

struct Icon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};

// The configuration and the companions built with it once at start.
struct Context {
  Config config;
  Icon default_window_icon;
  std::vector<std::string_view> global_page_api_scripts;
};

// Builds the compiled configuration. Runs once, on the configuration thread.
Result<Context> build_context();

}  // namespace zunelo::app
