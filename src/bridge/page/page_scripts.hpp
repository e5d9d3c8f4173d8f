#pragma once
// The scripts injected into every document of a webview, in running order, with this launch's
// values filled in. Built once per webview when it is created.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "bridge/url_style.hpp"

namespace zunelo::bridge {

// Script 1, added by the browser host ahead of the others: maps window.ipc onto the message
// function that the engine side defines in every frame. The function is taken now: a page may
// replace window.chrome later, and must not receive what the transport sends (the key).
inline constexpr std::string_view kMessageChannelScript =
    "(function () { const post = window.chrome.webview.postMessage; "
    "Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: (s) => "
    "post(s) }) }); })();";

// Name of the bridge object's pattern member.
inline constexpr const char* kPatternMember = "__ZUNELO_PATTERN__";

enum class PagePlatform { Linux, Windows };

struct PageScriptValues {
  std::string invoke_key;
  std::string window_label;
  std::string webview_label;
  PagePlatform platform = PagePlatform::Linux;
  // How local endpoints such as "ipc" are addressed.
  UrlStyle url_style = UrlStyle::CustomScheme;
  // Scheme of HttpHost-style local URLs: "http", or "https" with the secure-scheme setting.
  bool https_endpoints = false;
  bool freeze_prototype = false;
  // The services' page scripts in registration order: (service name, script).
  std::vector<std::pair<std::string, std::string>> plugin_scripts;
  bool global_page_api = true;
  // Core page API and its menu and tray sections, then the services' page API scripts
  // (notification, opener).
  std::vector<std::string_view> global_page_api_scripts;
};

// Scripts 2..7: hosted flag and bridge object, transport, metadata, core script, the plugin
// scripts each wrapped in a function, then the global page API scripts when that is on. The
// plugin and page API scripts may name the platform values (__FILL_PLATFORM_NAME__,
// __FILL_PATH_SEP__, __FILL_PATH_DELIMITER__) and no other. Fails, naming the script, when a
// script cannot be filled (base/placeholders).
Result<std::vector<std::string>> build_page_scripts(const PageScriptValues& values);

// "linux" or "windows", as the scripts see it.
std::string_view platform_name(PagePlatform platform);

// Page scripts of the stock groups, registered with those services. Placeholders in them are
// filled by build_page_scripts.
std::string_view path_page_script();
std::string_view event_page_script();
std::string_view window_page_script();

// Global page API scripts of the bridge: the core page API (creates window.__ZUNELO__), its
// menu and tray sections (run right after it, they fill in those two namespaces) and the
// opener page API.
std::string_view core_page_api_script();
std::string_view menu_page_api_script();
std::string_view tray_page_api_script();
std::string_view opener_page_api_script();

}  // namespace zunelo::bridge
