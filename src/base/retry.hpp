#pragma once
// When to try again: the pause between automatic retries of a page that could not be loaded,
// and what follows a crash of the web process. Pure arithmetic on times the caller gives.

#include <chrono>
#include <deque>

namespace zunelo {

// Pause before automatic retry number `attempt` (0 for the first): 2 s, doubling, never more
// than 60 s, however many attempts failed.
std::chrono::milliseconds retry_delay(unsigned attempt);

// The crashes of one web view's web process that still count: those of the last minute.
struct CrashHistory {
  std::deque<std::chrono::steady_clock::time_point> recent;
};

struct CrashVerdict {
  // The third crash within a minute: stop reloading and say so.
  bool give_up = false;
  // Otherwise reload after this pause: at once after a first crash, then the retry back-off.
  std::chrono::milliseconds delay{0};
  bool operator==(const CrashVerdict&) const = default;
};

// Records a crash at `now` and says what to do about it.
CrashVerdict after_crash(CrashHistory& history, std::chrono::steady_clock::time_point now);

}  // namespace zunelo
