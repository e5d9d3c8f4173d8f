#pragma once
// Which downloads a page may start. A download follows the user's gesture when it starts soon
// after a real key or button press in the page (within kGestureTime, the time browsers give a
// click to act on, long enough for a click, a fetch and then the download); each gesture lets
// one download through, so that a click exports its report at once. Any other download waits
// for the user's answer, asked once; the answer stands for the rest of the page's life.
// Pure bookkeeping on times the caller gives.

#include <chrono>
#include <optional>

namespace zunelo {

class DownloadGate {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kGestureTime{5};

  enum class Verdict {
    Allow,   // goes ahead
    Hold,    // waits for the user's answer
    Refuse,  // the user refused this page's downloads
  };

  // A real key or button press in the page. Presses in a row make one gesture, the latest.
  void gesture(Clock::time_point now);
  // A download starts.
  Verdict download(Clock::time_point now);
  // The user's answer about the downloads waiting, which also stands for later ones.
  void answer(bool allow);
  // Another document replaced the page: its answer goes. A gesture stays: the page a click
  // opened may start the download the click asked for.
  void new_page();

 private:
  std::optional<Clock::time_point> gesture_;  // the last one not yet used
  std::optional<bool> answer_;
};

}  // namespace zunelo
