/*
 * Checks two back-off rules: retry_delay is a pure function of the attempt number, while
 * after_crash also depends on the crashes kept in its history. Crash times are passed in, so
 * nothing waits.
 */
#include "base/retry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zunelo {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RetryTest, DelayDoublesFromTwoSecondsAndStopsAtAMinute) {
  // The delay is 2 * 2^attempt seconds up to 32; attempt 5 would give 64 and is cut to 60. The
  // huge attempts catch a shift that overflows before the limit is applied.
  const std::vector<std::pair<unsigned, milliseconds>> rows = {
      {0, seconds(2)},     {1, seconds(4)},           {2, seconds(8)},  {3, seconds(16)},
      {4, seconds(32)},    {5, seconds(60)},          {6, seconds(60)}, {40, seconds(60)},
      {1000, seconds(60)}, {4294967295u, seconds(60)}};
  for (const auto& [attempt, delay] : rows) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(retry_delay(attempt), delay);
  }
}

// Each row: the times of successive crashes (ms after the first) and the verdict on the last.
TEST(RetryTest, CrashesReloadWithBackOffUntilThreeFallWithinAMinute) {
  const CrashVerdict at_once{};
  const CrashVerdict after_2s{.delay = seconds(2)};
  const CrashVerdict stop{.give_up = true};
  struct Row {
    std::string name;
    std::vector<int> crashes_ms;
    CrashVerdict verdict;
  };
  // A crash counts while it is less than 60'000 ms old. With crashes at 0, 30'000 and 60'000 the
  // first has just dropped out, so two remain and the verdict is to wait.
  const std::vector<Row> rows = {
      {"first crash reloads at once", {0}, at_once},
      {"second within a minute waits", {0, 10'000}, after_2s},
      {"third within a minute gives up", {0, 10'000, 20'000}, stop},
      {"three in a burst give up", {0, 1, 2}, stop},
      {"third just inside the minute", {0, 30'000, 59'999}, stop},
      {"oldest a minute old no longer counts", {0, 30'000, 60'000}, after_2s},
      {"a minute apart each is a first crash", {0, 60'000, 120'000}, at_once},
      {"after giving up a further crash still gives up", {0, 1'000, 2'000, 3'000}, stop},
      {"quiet minute after giving up starts over", {0, 1'000, 2'000, 63'000}, at_once},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CrashHistory history;
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    CrashVerdict last;
    for (int ms : row.crashes_ms) last = after_crash(history, start + milliseconds(ms));
    EXPECT_EQ(last, row.verdict);
  }
}

}  // namespace
}  // namespace zunelo
