#include "app/centering.hpp"

#include <algorithm>
#include <cmath>

namespace zunelo::app {
namespace detail {
namespace {

// The minimum wins over a smaller maximum: a window is never smaller than it may be.
double clamp_size(double value, std::optional<double> min, std::optional<double> max) {
  if (max) value = std::min(value, *max);
  if (min) value = std::max(value, *min);
  return value;
}

}  // namespace
}  // namespace detail

Placement center_window(const CenterRequest& request) {
  const double scale = request.scale_factor > 0 ? request.scale_factor : 1.0;
  const auto& limits = request.limits;
  const double width = detail::clamp_size(request.width, limits.min_width, limits.max_width);
  const double height = detail::clamp_size(request.height, limits.min_height, limits.max_height);

  Placement placement;
  placement.inner_width = std::round(width * scale);
  placement.inner_height = std::round(height * scale);

  const auto& frame = request.frame;
  const double outer_width = placement.inner_width + frame.left + frame.right;
  const double outer_height = placement.inner_height + frame.top + frame.bottom;
  const platform::Rect& area = request.work_area ? *request.work_area : request.monitor_area;
  // Whole physical pixels, as the window system places windows.
  const double x = area.x + std::floor((area.width - outer_width) / 2);
  const double y = area.y + std::floor((area.height - outer_height) / 2);
  placement.x = x / scale;
  placement.y = y / scale;
  return placement;
}

}  // namespace zunelo::app
