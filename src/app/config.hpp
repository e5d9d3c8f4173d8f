#pragma once
// The compiled configuration: every setting is fixed at build time and read-only at run time.

#include <boost/json/value.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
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
// Title of a window entry read from JSON without one.
inline constexpr const char* kPlaceholderTitle = "Zunelo shell";

struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Color&) const = default;
};
enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
struct Margin {
  std::uint32_t width = 0, height = 0;
  bool operator==(const Margin&) const = default;
};
using PreventOverflow = std::variant<bool, Margin>;
struct LogicalPosition {
  double x = 0, y = 0;
  bool operator==(const LogicalPosition&) const = default;
};
struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Color> color;
  bool operator==(const WindowEffects&) const = default;
};

// Where a window starts: an absolute URL, or a path served at the app origin.
struct WindowUrl {
  enum class Kind { External, App };
  Kind kind = Kind::App;
  std::string value = "index.html";
  bool operator==(const WindowUrl&) const = default;
};

// One window to create; field order and defaults follow the JSON form (camelCase keys).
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
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = kPlaceholderTitle;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<LogicalPosition> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Color> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;

  bool operator==(const WindowEntry&) const = default;
};

using bridge::CspPolicy;
using bridge::DisableAssetCspRewriting;

struct AssetProtocol {
  bool enabled = false;
  std::vector<std::string> scope;  // allowed paths
};

struct PagePattern {
  enum class Kind { Plain, Isolated };
  Kind kind = Kind::Plain;
  std::string isolation_dir;
};

struct SecurityConfig {
  std::optional<CspPolicy> csp;
  std::optional<CspPolicy> dev_csp;
  bool freeze_prototype = false;
  DisableAssetCspRewriting disable_asset_csp_rewriting = false;
  AssetProtocol asset_protocol;
  PagePattern pattern;
  std::vector<std::string> capabilities;
  std::optional<std::map<std::string, std::string>> headers;
};

struct TrayIconConfig {
  std::string icon_path;
};

struct AppSection {
  std::vector<WindowEntry> windows;
  SecurityConfig security;
  std::optional<TrayIconConfig> tray_icon;
  bool global_page_api = true;
  bool macos_private_api = false;
  bool linux_app_id = false;
};

// Front-end location: a URL, a directory, or a list of files.
struct FrontendUrl {
  std::string url;
};
struct FrontendDir {
  std::string path;
};
using FrontendLocation = std::variant<FrontendUrl, FrontendDir, std::vector<std::string>>;

struct BuildSection {
  std::optional<std::string> dev_url;
  std::optional<FrontendLocation> frontend;
};

// How the Windows installer brings the browser engine; only the fixed-runtime mode matters.
struct EngineInstallMode {
  enum class Kind { DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller, FixedRuntime, Skip };
  Kind kind = Kind::DownloadBootstrapper;
  bool silent = true;
  std::string fixed_runtime_path;
};

struct PackagingSection {
  std::vector<std::string> icons;
  EngineInstallMode engine_install_mode;
};

struct Config {
  std::optional<std::string> schema;
  std::optional<std::string> product_name;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> version;
  std::string identifier;
  AppSection app;
  BuildSection build;
  PackagingSection packaging;
  std::map<std::string, boost::json::value> service_settings;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;
  std::string to_string() const;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Icon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};

// The configuration and the companions built with it once at start.
struct Context {
  Config config;
  PackageInfo package;
  Icon default_window_icon;
  std::vector<std::string_view> global_page_api_scripts;
};

// Builds the compiled configuration. Runs once, on the configuration thread.
Result<Context> build_context();

// The app protocol's front-end base is the app origin when the front-end is a directory.
bool frontend_is_url(const Config& config);

}  // namespace zunelo::app
