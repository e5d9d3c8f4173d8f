/*
 * Runs `fit_window` over a table of requested sizes, limits and available room, and compares the
 * resulting size and limits as one value. The rows fix the order of steps: the size is clamped to
 * the limits, then the size and the minimums come down to the room, while the maximums stay as
 * given.
 */
#include "base/window_fit.hpp"

#include <gtest/gtest.h>

namespace zunelo {
namespace {

struct FitCase {
  const char* name;
  Extent size;
  WindowLimits limits;
  // A side of zero or less counts as unknown and does not bound that side.
  Extent room;
  WindowFit expected;
};

const WindowLimits kMain{444.0, 768.0, std::nullopt, std::nullopt};

TEST(WindowFitTest, KeepsWhatFitsAndBringsTheRestDownToTheRoom) {
  // Limits list minimum width and height, then maximum width and height. 300 x 2000 first becomes
  // 444 x 900, and a room height of 731 then gives 444 x 731. Where minimum 600 meets maximum 550,
  // the minimum wins.
  const FitCase cases[] = {
      {"fits: size and minimum as asked", {1024, 768}, kMain, {1600, 963}, {{1024, 768}, kMain}},
      {"exactly the room", {1024, 768}, kMain, {1024, 768}, {{1024, 768}, kMain}},
      {"1366 x 768 under a 37 px title bar",
       {1024, 768},
       kMain,
       {1366, 731},
       {{1024, 731}, {444.0, 731.0, std::nullopt, std::nullopt}}},
      {"narrow and short: both sides come down",
       {1024, 768},
       kMain,
       {400, 500},
       {{400, 500}, {400.0, 500.0, std::nullopt, std::nullopt}}},
      {"unknown room bounds nothing", {1024, 768}, kMain, {0, -5}, {{1024, 768}, kMain}},
      {"one side unknown",
       {1024, 768},
       kMain,
       {0, 700},
       {{1024, 700}, {444.0, 700.0, std::nullopt, std::nullopt}}},
      {"no minimum: only the size comes down", {1024, 768}, {}, {1366, 731}, {{1024, 731}, {}}},
      {"the size is clamped to the limits first",
       {300, 2000},
       {444.0, 768.0, std::nullopt, 900.0},
       {1366, 731},
       {{444, 731}, {444.0, 731.0, std::nullopt, 900.0}}},
      {"a minimum over a smaller maximum, then the room",
       {500, 500},
       {600.0, 600.0, 550.0, 550.0},
       {580, 1000},
       {{580, 600}, {580.0, 600.0, 550.0, 550.0}}},
      {"maxima stay as asked",
       {3000, 3000},
       {std::nullopt, std::nullopt, 2000.0, 2000.0},
       {1000, 800},
       {{1000, 800}, {std::nullopt, std::nullopt, 2000.0, 2000.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fit_window(c.size, c.limits, c.room), c.expected);
  }
}

}  // namespace
}  // namespace zunelo
