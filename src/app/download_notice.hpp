#pragma once
// The desktop notification that tells the merchant a download the panel started is over:
// which file and where it is, or that it could not be saved.

#include <string_view>

#include "platform/platform.hpp"

namespace zunelo::app {

// Shown under the application's identifier (as its desktop entry), without a sound; who sends
// it is sign_notification's to say.
platform::NotifyRequest download_notice(const platform::DownloadOutcome& outcome,
                                        std::string_view identifier);

}  // namespace zunelo::app
