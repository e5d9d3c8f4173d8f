/*
 * Decides each download from an unused gesture first, then from the page's remembered answer.
 */
#include "base/download_gate.hpp"

namespace zunelo {

void DownloadGate::gesture(Clock::time_point now) {
  gesture_ = now;
}

DownloadGate::Verdict DownloadGate::download(Clock::time_point now) {
  // A gesture stamped later than `now` does not count.
  if (gesture_ && now >= *gesture_ && now - *gesture_ <= kGestureTime) {
    gesture_.reset();
    return Verdict::Allow;
  }
  if (!answer_) return Verdict::Hold;
  return *answer_ ? Verdict::Allow : Verdict::Refuse;
}

void DownloadGate::answer(bool allow) {
  answer_ = allow;
}

void DownloadGate::new_page() {
  answer_.reset();
}

}  // namespace zunelo
