/*
 * Checks how center_window sizes a window and places it on a monitor, through a table of
 * hand-worked placements and one test of the resulting margins. A request gives the inner size in
 * logical pixels, while its frame, monitor and work area are physical. The placement mixes the
 * two: a logical position and a physical inner size. That position is the outer window's corner,
 * so the frame counts in the centring but not in the expected size.
 */
#include "app/centering.hpp"

#include <gtest/gtest.h>

#include "platform/geometry.hpp"

namespace zunelo::app {
namespace {

struct CenterCase {
  const char* name;
  CenterRequest request;
  Placement expected;
};

// A 1920 x 1080 monitor with a 40 px taskbar at the bottom.
constexpr platform::Rect kMonitor{0, 0, 1920, 1080};
constexpr platform::Rect kWork{0, 0, 1920, 1040};
constexpr platform::FrameExtents kFrame{8, 31, 8, 8};
// Minimum width and height, with no maximum. The minimum holds only while it fits: under a 37 px
// title bar on a 768 px high screen, 768 gives way to 768 - 37 = 731.
const WindowLimits kMainLimits{444.0, 768.0, std::nullopt, std::nullopt};

TEST(CenteringTest, PlacesTheWindowInTheWorkArea) {
  // The rows also fix which rule wins: the minimum beats a smaller maximum (600 over 550), and the
  // room in the work area beats the minimum. A halved margin drops its fraction before the area's
  // origin is added, so a monitor left of the primary gives -1280 + 240.
  const CenterCase cases[] = {
      {"scale 1, taskbar excluded",
       {1024, 768, kMainLimits, 1.0, kFrame, kMonitor, kWork},
       // outer 1040 x 807: (1920 - 1040) / 2 = 440, (1040 - 807) / 2 = 116.5 -> 116
       {440, 116, 1024, 768}},
      {"scale 1.5: 2880 x 1620 monitor, 60 px taskbar",
       {1024,
        768,
        kMainLimits,
        1.5,
        {11, 45, 11, 11},
        {0, 0, 2880, 1620},
        platform::Rect{0, 0, 2880, 1560}},
       // inner 1536 x 1152, outer 1558 x 1208: x = 661, y = 176 physical
       {661 / 1.5, 176 / 1.5, 1536, 1152}},
      {"scale 1.25 rounds the inner size",
       {801, 601, {}, 1.25, {}, kMonitor, kWork},
       // 1001.25 -> 1001, 751.25 -> 751; (1920 - 1001) / 2 = 459.5 -> 459, (1040 - 751) / 2 -> 144
       {459 / 1.25, 144 / 1.25, 1001, 751}},
      {"undecorated", {1024, 768, {}, 1.0, {}, kMonitor, kWork}, {448, 136, 1024, 768}},
      {"no work area: whole monitor",
       {1024, 768, {}, 1.0, {}, kMonitor, std::nullopt},
       {448, 156, 1024, 768}},
      {"second monitor at x = 1920",
       {1024, 768, {}, 1.0, {}, {1920, 0, 2560, 1440}, platform::Rect{1920, 0, 2560, 1400}},
       {1920 + 768, 316, 1024, 768}},
      {"monitor left of the primary, taskbar on top",
       {800, 600, {}, 1.0, {}, {-1280, 0, 1280, 1024}, platform::Rect{-1280, 30, 1280, 994}},
       {-1280 + 240, 30 + 197, 800, 600}},
      {"clamped up to the minimum",
       {300, 500, kMainLimits, 1.0, {}, kMonitor, kWork},
       {738, 136, 444, 768}},
      {"clamped down to the maximum",
       {3000, 2000, {std::nullopt, std::nullopt, 1600.0, 900.0}, 1.0, {}, kMonitor, kWork},
       {160, 70, 1600, 900}},
      {"minimum wins over a smaller maximum",
       {500, 500, {600.0, 600.0, 550.0, 550.0}, 1.0, {}, kMonitor, kWork},
       {660, 220, 600, 600}},
      // A window larger than the work area would leave part of the page out of reach.
      {"larger than the work area: brought down to it",
       {2000, 1200, {}, 1.0, {}, kMonitor, kWork},
       {0, 0, 1920, 1040}},
      {"1366 x 768 laptop: the minimum height does not fit under the title bar",
       {1024,
        768,
        kMainLimits,
        1.0,
        {0, 37, 0, 0},
        {0, 0, 1366, 768},
        platform::Rect{0, 0, 1366, 768}},
       {171, 0, 1024, 731}},
      {"1280 x 800 with a 32 px top panel and side frames",
       {1024,
        768,
        kMainLimits,
        1.0,
        {4, 46, 4, 4},
        {0, 0, 1280, 800},
        platform::Rect{0, 32, 1280, 768}},
       // room 1272 x 718: the width fits, the height comes down to 718
       {124, 32, 1024, 718}},
      {"scale 2: room in whole logical pixels",
       {1024,
        768,
        kMainLimits,
        2.0,
        {0, 74, 0, 0},
        {0, 0, 2732, 1536},
        platform::Rect{0, 0, 2732, 1536}},
       {171, 0, 2048, 1462}},
      {"scale 1.25: the fitted height stays inside the work area",
       {1024,
        768,
        kMainLimits,
        1.25,
        {0, 46, 0, 0},
        {0, 0, 1366, 768},
        platform::Rect{0, 0, 1366, 768}},
       // room floor(722 / 1.25) = 577 logical -> 721 physical, outer 767
       {43 / 1.25, 0, 1280, 721}},
      {"narrow monitor: the width comes down, the height stays",
       {1024,
        768,
        kMainLimits,
        1.0,
        {8, 31, 8, 8},
        {0, 0, 800, 1280},
        platform::Rect{0, 0, 800, 1240}},
       {0, 216, 784, 768}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto placement = center_window(c.request);
    // A position such as 661 / 1.5 has no exact double, so it is compared within a few units in
    // the last place; the inner sizes must match exactly.
    EXPECT_DOUBLE_EQ(placement.x, c.expected.x);
    EXPECT_DOUBLE_EQ(placement.y, c.expected.y);
    EXPECT_EQ(placement.inner_width, c.expected.inner_width);
    EXPECT_EQ(placement.inner_height, c.expected.inner_height);
  }
}

TEST(CenteringTest, ScaledWindowStaysClearOfTheTaskbar) {
  const platform::Rect work{0, 0, 2880, 1560};
  const platform::FrameExtents frame{11, 45, 11, 11};
  const auto p = center_window({1024, 768, kMainLimits, 1.5, frame, {0, 0, 2880, 1620}, work});
  // Back to physical pixels, because the frame and inner height added next are physical already:
  // 176 + 45 + 1152 + 11 = 1384, within 1560.
  const double top = p.y * 1.5;
  const double bottom = top + frame.top + p.inner_height + frame.bottom;
  EXPECT_GE(top, work.y);
  EXPECT_LE(bottom, work.y + work.height);
  // Both margins are 176 here. The slack of one pixel allows for an odd remainder: 233 splits into
  // 116 above and 117 below.
  EXPECT_NEAR(top - work.y, work.y + work.height - bottom, 1.0);
}

}  // namespace
}  // namespace zunelo::app
