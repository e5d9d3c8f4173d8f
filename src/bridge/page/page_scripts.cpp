#include "bridge/page/page_scripts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "base/placeholders.hpp"
#include "bridge/names.hpp"
#include "bridge/page/js_text.hpp"
#include "embedded/page_scripts.hpp"

namespace zunelo::bridge {
namespace detail {

// Raw text, not yet a literal: the Windows value is a single backslash, which js_string_literal
// escapes and quotes.
std::string_view path_separator(PagePlatform platform) {
  return platform == PagePlatform::Windows ? "\\" : "/";
}

std::string_view path_delimiter(PagePlatform platform) {
  return platform == PagePlatform::Windows ? ";" : ":";
}

// Values any injected script may see: each takes those it names.
std::vector<FillValue> public_fills(const PageScriptValues& v) {
  return {
      {"PLATFORM_NAME", js_string_literal(platform_name(v.platform))},
      {"PATH_SEP", js_string_literal(path_separator(v.platform))},
      {"PATH_DELIMITER", js_string_literal(path_delimiter(v.platform))},
  };
}

// `script` with the values of `offered` it names; one it names that is not offered is an
// error, as for the host's own scripts.
Result<std::string> fill_offered(std::string_view script, std::span<const FillValue> offered) {
  auto names = placeholder_names(script);
  if (!names) return std::move(names).error();
  std::vector<FillValue> taken;
  for (const FillValue& value : offered) {
    if (std::find(names->begin(), names->end(), value.name) != names->end()) taken.push_back(value);
  }
  return fill_placeholders(script, taken);
}

Result<std::string> transport_script(const PageScriptValues& v) {
  const FillValue fills[] = {
      {"INVOKE_KEY", js_string_literal(v.invoke_key)},
      {"PLATFORM_NAME", js_string_literal(platform_name(v.platform))},
  };
  return fill_placeholders(scripts::transport_js, fills);
}

Result<std::string> metadata_script(const PageScriptValues& v) {
  const FillValue fills[] = {
      {"WINDOW_LABEL", js_string_literal(v.window_label)},
      {"WEBVIEW_LABEL", js_string_literal(v.webview_label)},
  };
  return fill_placeholders(scripts::metadata_js, fills);
}

// One function body, run at once: the optional prototype freeze, the pattern member, the
// dispatcher, the core members and the event delivery function. Filled as one text, since
// each value is named by one of the parts.
Result<std::string> core_script(const PageScriptValues& v) {
  const FillValue fills[] = {
      {"PATTERN", fmt::format("{{ pattern: {} }}", js_string_literal(names::kPattern))},
      {"LOCAL_URL_STYLE",
       js_string_literal(v.url_style == UrlStyle::HttpHost ? "subdomain" : "scheme")},
      {"ENDPOINT_SCHEME", js_string_literal(v.https_endpoints ? "https" : "http")},
  };
  std::string body = "(function () {\n";
  if (v.freeze_prototype) {
    body += "Object.freeze(Object.prototype);\n";
  }
  for (std::string_view part : {scripts::core_pattern_js, scripts::core_dispatcher_js,
                                scripts::core_members_js, scripts::core_event_delivery_js}) {
    body += part;
    body += '\n';
  }
  body += "})();\n";
  return fill_placeholders(body, fills);
}

}  // namespace detail

std::string_view platform_name(PagePlatform platform) {
  return platform == PagePlatform::Windows ? "windows" : "linux";
}

Result<std::vector<std::string>> build_page_scripts(const PageScriptValues& values) {
  const std::vector<FillValue> shared = detail::public_fills(values);
  // Each script with what it is, for the error that names the one that could not be filled.
  std::vector<std::pair<std::string, Result<std::string>>> filled;
  filled.emplace_back("bridge object script", fill_placeholders(scripts::bridge_init_js, {}));
  filled.emplace_back("transport script", detail::transport_script(values));
  filled.emplace_back("metadata script", detail::metadata_script(values));
  filled.emplace_back("core script", detail::core_script(values));
  for (const auto& [name, script] : values.plugin_scripts) {
    auto body = detail::fill_offered(script, shared);
    if (body) *body = "(function () { " + *body + " })();";
    filled.emplace_back(fmt::format("page script of service {}", name), std::move(body));
  }
  if (values.global_page_api) {
    for (std::size_t i = 0; i < values.global_page_api_scripts.size(); ++i) {
      filled.emplace_back(fmt::format("page API script {}", i + 1),
                          detail::fill_offered(values.global_page_api_scripts[i], shared));
    }
  }
  std::vector<std::string> out;
  for (auto& [what, script] : filled) {
    if (!script) return fail("{}: {}", what, script.error().message);
    out.push_back(std::move(*script));
  }
  return out;
}

std::string_view path_page_script() {
  return scripts::plugin_path_js;
}
std::string_view event_page_script() {
  return scripts::plugin_event_js;
}
std::string_view window_page_script() {
  return scripts::plugin_window_js;
}
std::string_view core_page_api_script() {
  return scripts::page_api_js;
}
std::string_view menu_page_api_script() {
  return scripts::page_api_menu_js;
}
std::string_view tray_page_api_script() {
  return scripts::page_api_tray_js;
}
std::string_view opener_page_api_script() {
  return scripts::opener_api_js;
}

}  // namespace zunelo::bridge
