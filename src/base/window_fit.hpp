#pragma once
// How big a window may be on the monitor it is on. The size and the limits it asks for are kept
// where they fit in the room the monitor's work area leaves once the frame is drawn around the
// window; where they do not, the size and the minimum come down to that room, so that the whole
// window, and the page in it, stays on the screen. Any one unit throughout.

#include <optional>

namespace zunelo {

struct WindowLimits {
  std::optional<double> min_width, min_height, max_width, max_height;
  bool operator==(const WindowLimits&) const = default;
};

struct Extent {
  double width = 0, height = 0;
  bool operator==(const Extent&) const = default;
};

struct WindowFit {
  Extent size;
  WindowLimits limits;
  bool operator==(const WindowFit&) const = default;
};

// `value` within [min, max]; a minimum wins over a smaller maximum: a window is never smaller
// than it may be.
double clamp_to_limits(double value, std::optional<double> min, std::optional<double> max);

// `size` clamped to `limits`, then each side brought down to `room` (the largest inner size
// the work area leaves, frame excluded) where it does not fit, and each minimum with it. A side
// of `room` that is 0 or less is unknown and bounds nothing. Maxima stay as asked.
WindowFit fit_window(Extent size, const WindowLimits& limits, Extent room);

}  // namespace zunelo
