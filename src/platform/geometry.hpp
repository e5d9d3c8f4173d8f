#pragma once
// Rectangles and monitors as the backend reports them.

#include <string>

namespace zunelo::platform {

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct Monitor {
  std::string name;
  Rect area;       // physical pixels
  Rect work_area;  // physical pixels, without panels
  double scale_factor = 1.0;
};

// Size of the window frame around the client area, physical pixels.
struct FrameExtents {
  double left = 0, top = 0, right = 0, bottom = 0;
};

}  // namespace zunelo::platform
