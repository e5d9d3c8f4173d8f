#include "bridge/page/page_scripts.hpp"

#include <fmt/format.h>

#include <span>

#include "bridge/names.hpp"
#include "bridge/page/js_text.hpp"
#include "embedded/page_scripts.hpp"

namespace zunelo::bridge {
namespace detail {

// One value of a script: the placeholder __FILL_<name>__ becomes `text`, a JavaScript literal.
struct Fill {
  std::string_view name;
  std::string text;
};

constexpr std::string_view kFillOpen = "__FILL_";
constexpr std::string_view kFillClose = "__";

// Replaces the placeholders named in `fills` in one pass, so that filled-in text is never
// scanned again. Placeholders not in `fills` stay as they are: a script gets only its values.
std::string fill(std::string_view script, std::span<const Fill> fills) {
  std::string out;
  out.reserve(script.size());
  std::size_t pos = 0;
  while (pos < script.size()) {
    const std::size_t open = script.find(kFillOpen, pos);
    if (open == std::string_view::npos) {
      break;
    }
    const std::size_t name_start = open + kFillOpen.size();
    const std::size_t close = script.find(kFillClose, name_start);
    if (close == std::string_view::npos) {
      break;
    }
    const std::string_view name = script.substr(name_start, close - name_start);
    out.append(script.substr(pos, open - pos));
    const Fill* match = nullptr;
    for (const Fill& f : fills) {
      if (f.name == name) {
        match = &f;
      }
    }
    out.append(match != nullptr ? std::string_view(match->text)
                                : script.substr(open, close + kFillClose.size() - open));
    pos = close + kFillClose.size();
  }
  out.append(script.substr(pos));
  return out;
}

std::string_view path_separator(PagePlatform platform) {
  return platform == PagePlatform::Windows ? "\\" : "/";
}

std::string_view path_delimiter(PagePlatform platform) {
  return platform == PagePlatform::Windows ? ";" : ":";
}

// Values any injected script may see.
std::vector<Fill> public_fills(const PageScriptValues& v) {
  return {
      {"PLATFORM_NAME", js_string_literal(platform_name(v.platform))},
      {"PATH_SEP", js_string_literal(path_separator(v.platform))},
      {"PATH_DELIMITER", js_string_literal(path_delimiter(v.platform))},
  };
}

std::string transport_script(const PageScriptValues& v) {
  const Fill fills[] = {
      {"INVOKE_KEY", js_string_literal(v.invoke_key)},
      {"PLATFORM_NAME", js_string_literal(platform_name(v.platform))},
  };
  return fill(scripts::transport_js, fills);
}

std::string metadata_script(const PageScriptValues& v) {
  const Fill fills[] = {
      {"WINDOW_LABEL", js_string_literal(v.window_label)},
      {"WEBVIEW_LABEL", js_string_literal(v.webview_label)},
  };
  return fill(scripts::metadata_js, fills);
}

// One function body, run at once: the optional prototype freeze, the pattern member, the
// dispatcher, the core members and the event delivery function.
std::string core_script(const PageScriptValues& v) {
  const Fill fills[] = {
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
    body += fill(part, fills);
    body += '\n';
  }
  body += "})();\n";
  return body;
}

}  // namespace detail

std::string_view platform_name(PagePlatform platform) {
  return platform == PagePlatform::Windows ? "windows" : "linux";
}

std::vector<std::string> build_page_scripts(const PageScriptValues& values) {
  const std::vector<detail::Fill> shared = detail::public_fills(values);
  std::vector<std::string> out;
  out.emplace_back(scripts::bridge_init_js);
  out.push_back(detail::transport_script(values));
  out.push_back(detail::metadata_script(values));
  out.push_back(detail::core_script(values));
  for (const auto& [name, script] : values.plugin_scripts) {
    out.push_back("(function () { " + detail::fill(script, shared) + " })();");
  }
  if (values.global_page_api) {
    for (std::string_view script : values.global_page_api_scripts) {
      out.push_back(detail::fill(script, shared));
    }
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
