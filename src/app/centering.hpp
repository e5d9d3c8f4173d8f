#pragma once
// Where a centred window goes: the inner size clamped to its limits, in physical pixels, and
// brought down to what the work area leaves once the frame is added where it would not fit;
// that outer size centred in the monitor's work area (the monitor area when the work area is
// unknown).

#include <optional>

#include "base/window_fit.hpp"
#include "platform/geometry.hpp"

namespace zunelo::app {

struct CenterRequest {
  double width = 800, height = 600;  // inner size, logical pixels
  WindowLimits limits;               // logical pixels
  double scale_factor = 1.0;
  platform::FrameExtents frame;             // physical pixels; all zero for an undecorated window
  platform::Rect monitor_area;              // physical pixels
  std::optional<platform::Rect> work_area;  // physical pixels
};

struct Placement {
  double x = 0, y = 0;                       // outer position, logical pixels
  double inner_width = 0, inner_height = 0;  // fitted inner size, physical pixels
  bool operator==(const Placement&) const = default;
};

Placement center_window(const CenterRequest& request);

}  // namespace zunelo::app
