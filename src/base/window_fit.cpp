#include "base/window_fit.hpp"

#include <algorithm>

namespace zunelo {
namespace {

// The minimum, and the size already within the limits, brought down to a room side.
void fit_side(double& size, std::optional<double>& min, double room) {
  if (room <= 0) return;
  if (min) min = std::min(*min, room);
  size = std::min(size, room);
}

}  // namespace

double clamp_to_limits(double value, std::optional<double> min, std::optional<double> max) {
  if (max) value = std::min(value, *max);
  if (min) value = std::max(value, *min);
  return value;
}

WindowFit fit_window(Extent size, const WindowLimits& limits, Extent room) {
  WindowFit fit{{clamp_to_limits(size.width, limits.min_width, limits.max_width),
                 clamp_to_limits(size.height, limits.min_height, limits.max_height)},
                limits};
  fit_side(fit.size.width, fit.limits.min_width, room.width);
  fit_side(fit.size.height, fit.limits.min_height, room.height);
  return fit;
}

}  // namespace zunelo
