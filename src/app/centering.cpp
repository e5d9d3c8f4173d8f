#include "app/centering.hpp"

#include <cmath>

namespace zunelo::app {

Placement center_window(const CenterRequest& request) {
  const double scale = request.scale_factor > 0 ? request.scale_factor : 1.0;
  const auto& frame = request.frame;
  const platform::Rect& area = request.work_area ? *request.work_area : request.monitor_area;
  // The room the area leaves for the client area, in whole logical pixels.
  const Extent room{std::floor((area.width - frame.left - frame.right) / scale),
                    std::floor((area.height - frame.top - frame.bottom) / scale)};
  const WindowFit fit = fit_window({request.width, request.height}, request.limits, room);

  Placement placement;
  placement.inner_width = std::round(fit.size.width * scale);
  placement.inner_height = std::round(fit.size.height * scale);
  const double outer_width = placement.inner_width + frame.left + frame.right;
  const double outer_height = placement.inner_height + frame.top + frame.bottom;
  // Whole physical pixels, as the window system places windows.
  const double x = area.x + std::floor((area.width - outer_width) / 2);
  const double y = area.y + std::floor((area.height - outer_height) / 2);
  placement.x = x / scale;
  placement.y = y / scale;
  return placement;
}

}  // namespace zunelo::app
