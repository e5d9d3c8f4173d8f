#pragma once
// The line a wrong invoke key leaves on standard error. A page can send calls with made-up
// keys as fast as it likes, and a line per call fills the log (15,000 lines in 20 s were
// seen), so a run of them is reported once: the first mismatch after a quiet minute gets a
// line, the rest of the run none.

#include <chrono>
#include <mutex>

namespace zunelo::bridge {

class MismatchLog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kQuiet{60};

  // True when a mismatch seen at `now` starts a run, and so gets its line. Any thread.
  bool starts_run(Clock::time_point now);
  // Writes the line when this mismatch starts a run. The line names neither key.
  void note(Clock::time_point now = Clock::now());

 private:
  std::mutex mutex_;
  bool seen_ = false;
  Clock::time_point last_{};
};

}  // namespace zunelo::bridge
