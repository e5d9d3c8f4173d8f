#include "app/window_specs.hpp"

#include "app/app_origin_options.hpp"
#include "app/locale.hpp"

namespace zunelo::app {

platform::WindowSpec window_spec(const WindowEntry& entry, std::string_view identifier,
                                 const Icon& icon) {
  platform::WindowSpec spec;
  spec.label = entry.label;
  spec.title = entry.title;
  spec.width = entry.width;
  spec.height = entry.height;
  spec.min_width = entry.min_width;
  spec.min_height = entry.min_height;
  spec.max_width = entry.max_width;
  spec.max_height = entry.max_height;
  spec.resizable = entry.resizable;
  spec.maximizable = entry.maximizable;
  spec.minimizable = entry.minimizable;
  spec.closable = entry.closable;
  spec.decorations = entry.decorations;
  spec.visible = entry.visible;
  spec.focus = entry.focus;
  spec.fullscreen = entry.fullscreen;
  spec.maximized = entry.maximized;
  spec.always_on_top = entry.always_on_top;
  spec.skip_taskbar = entry.skip_taskbar;
  spec.window_class = entry.window_classname.value_or(std::string(identifier));
  spec.icon_rgba = icon.rgba;
  spec.icon_width = icon.width;
  spec.icon_height = icon.height;
  return spec;
}

bool centred_on_monitor(const WindowEntry& entry) {
  return entry.center && !(entry.x && entry.y);
}

CenterRequest center_request(const WindowEntry& entry, const platform::Monitor& monitor,
                             platform::FrameExtents frame) {
  CenterRequest request;
  request.width = entry.width;
  request.height = entry.height;
  request.limits = {entry.min_width, entry.min_height, entry.max_width, entry.max_height};
  request.scale_factor = monitor.scale_factor;
  request.frame = entry.decorations ? frame : platform::FrameExtents{};
  request.monitor_area = monitor.area;
  if (monitor.work_area.width > 0 && monitor.work_area.height > 0)
    request.work_area = monitor.work_area;
  return request;
}

std::optional<std::pair<double, double>> placement(
    const WindowEntry& entry, const std::optional<platform::Monitor>& monitor) {
  if (entry.x && entry.y) return std::pair{*entry.x, *entry.y};
  if (!centred_on_monitor(entry) || !monitor) return std::nullopt;
  const Placement centred = center_window(center_request(entry, *monitor, {}));
  return std::pair{centred.x, centred.y};
}

platform::WebViewSpec webview_spec(const WindowEntry& entry, const EngineOptions& engine,
                                   std::string data_dir, std::string language) {
  platform::WebViewSpec view;
  view.label = entry.label;
  view.url = window_start_url(entry, bridge::UrlStyle::CustomScheme);
  view.data_dir = std::move(data_dir);
  view.spelling_languages = spelling_languages(language);
  view.language = std::move(language);
  view.proxy_url = engine.proxy_uri;
  view.autoplay_without_gesture = engine.autoplay_without_gesture;
  view.user_agent = entry.user_agent;
  view.javascript = !entry.javascript_disabled;
  view.zoom_hotkeys = entry.zoom_hotkeys_enabled;
  view.incognito = entry.incognito;
  view.drag_drop = entry.drag_drop_enabled;
  view.focus = entry.focus;
  if (entry.theme) view.dark = *entry.theme == Theme::Dark;
  return view;
}

}  // namespace zunelo::app
