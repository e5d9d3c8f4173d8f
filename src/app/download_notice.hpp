#pragma once
// The desktop notification that tells the merchant a download the panel started is over:
// which file and where it is, or that it could not be saved. Many downloads ending together
// are told together, so that a page cannot flood the desktop with notifications.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notify_request.hpp"
#include "platform/webview.hpp"

namespace zunelo::app {

// Shown under the application's identifier (as its desktop entry), without a sound; who sends
// it is sign_notification's to say.
platform::NotifyRequest download_notice(const platform::DownloadOutcome& outcome,
                                        std::string_view identifier);

// One notice for several downloads that ended the same way (all saved, or all failed): the
// first file's name, how many more, and the first one's folder.
platform::NotifyRequest download_notice(const std::vector<platform::DownloadOutcome>& outcomes,
                                        std::string_view identifier);

// Paces the notices: a download that ends after a quiet spell is told at once; those that end
// within kQuietTime of a notice wait until it has passed and are then told in one notice per
// way of ending. So the desktop gets at most one round (two notices) per kQuietTime, however
// many downloads end.
class DownloadNotices {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kQuietTime{3};

  explicit DownloadNotices(std::string identifier) : identifier_(std::move(identifier)) {}

  struct Step {
    std::vector<platform::NotifyRequest> now;  // to send at once
    // When set, flush() is to be called then: outcomes are waiting for it.
    std::optional<Clock::time_point> flush_at;
  };
  Step add(const platform::DownloadOutcome& outcome, Clock::time_point now);
  // The notices for the outcomes that waited.
  std::vector<platform::NotifyRequest> flush(Clock::time_point now);

 private:
  std::string identifier_;
  std::optional<Clock::time_point> last_told_;
  std::vector<platform::DownloadOutcome> waiting_;
  bool flush_due_ = false;
};

}  // namespace zunelo::app
