#pragma once
// The desktop notification that tells the merchant a download the panel started is over:
// which file and where it is, or that it could not be saved.

#include <string_view>

#include "platform/platform.hpp"

namespace zunelo::app {

// Shown under the application's identifier (as its desktop entry), without a sound.
platform::NotifyRequest download_notice(const platform::DownloadOutcome& outcome,
                                        std::string_view identifier);

}  // namespace zunelo::app
