/*
 * Works out a capped, doubling pause and, from the recent crash times, whether to reload or give
 * up.
 */
#include "base/retry.hpp"

namespace zunelo {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr milliseconds kFirstDelay = seconds(2);
constexpr milliseconds kLongestDelay = seconds(60);
constexpr seconds kCrashWindow{60};
constexpr std::size_t kCrashLimit = 3;

}  // namespace

milliseconds retry_delay(unsigned attempt) {
  milliseconds delay = kFirstDelay;
  // Stopping at the cap keeps large attempts from overflowing: 2, 4, 8, 16, 32, then 64, cut to 60
  // s.
  for (unsigned i = 0; i < attempt && delay < kLongestDelay; ++i) delay *= 2;
  return delay < kLongestDelay ? delay : kLongestDelay;
}

CrashVerdict after_crash(CrashHistory& history, std::chrono::steady_clock::time_point now) {
  while (!history.recent.empty() && now - history.recent.front() >= kCrashWindow)
    history.recent.pop_front();
  history.recent.push_back(now);
  const std::size_t count = history.recent.size();
  if (count >= kCrashLimit) return {.give_up = true};
  // The second crash waits retry_delay(0), 2 s; a count of 1 never reaches the subtraction.
  return {.delay = count == 1 ? milliseconds(0) : retry_delay(static_cast<unsigned>(count - 2))};
}

}  // namespace zunelo
