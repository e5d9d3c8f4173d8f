#pragma once
// Who the program's desktop notifications come from, as the desktop shows it.

#include <optional>
#include <string>
#include <string_view>

#include "platform/notify_request.hpp"

namespace zunelo::app {

// The product's name as the application name (the identifier when there is none), and the
// program's installed icon, which is named after the identifier.
void sign_notification(platform::NotifyRequest& request, std::string_view identifier,
                       const std::optional<std::string>& product_name);

}  // namespace zunelo::app
