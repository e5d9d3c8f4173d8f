/*
 * A mismatch counts as new only after a full kQuiet without one, and note prints a line just for
 * those.
 */
#include "bridge/call/mismatch_log.hpp"

#include <cstdio>

namespace zunelo::bridge {

bool MismatchLog::starts_run(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // The gap runs from the last mismatch, not the last line: calls at 0, 50 and 100 s print one
  // line.
  const bool starts = !seen_ || now - last_ >= kQuiet;
  seen_ = true;
  last_ = now;
  return starts;
}

void MismatchLog::note(Clock::time_point now) {
  if (!starts_run(now)) return;
  std::fputs(
      "zunelo: a page call carried an invoke key that did not match; call dropped (further "
      "such calls are dropped without a line until none has come for a minute)\n",
      stderr);
}

}  // namespace zunelo::bridge
