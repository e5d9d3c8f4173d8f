#pragma once
// A top-level window: how it is asked for, the id it is known by, and what it reports.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace zunelo::platform {

using WindowId = std::uint64_t;

struct WindowSpec {
  std::string label;
  std::string title;
  double width = 800, height = 600;  // inner size, logical pixels
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<std::pair<double, double>> position;  // outer, logical pixels
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, visible = true, focus = true, fullscreen = false, maximized = false;
  bool always_on_top = false, skip_taskbar = false;
  std::string window_class;  // WM class, matches the desktop entry
  std::span<const std::uint8_t> icon_rgba;
  std::uint32_t icon_width = 0, icon_height = 0;
};

struct WindowEvents {
  // The user asked to close. Return true to let the window be destroyed now.
  std::function<bool()> close_requested;
  std::function<void()> destroyed;
  std::function<void(int width, int height)> resized;  // physical pixels
  std::function<void(int x, int y)> moved;
  std::function<void(bool focused)> focus_changed;
  std::function<void(double scale, int width, int height)> scale_changed;
  std::function<void(bool dark)> theme_changed;
};

}  // namespace zunelo::platform
