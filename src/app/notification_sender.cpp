/*
 * Stamps a notification request with its sender; only an absent product name falls back to the
 * identifier, not an empty one.
 */
#include "app/notification_sender.hpp"

namespace zunelo::app {

void sign_notification(platform::NotifyRequest& request, std::string_view identifier,
                       const std::optional<std::string>& product_name) {
  request.app_name = product_name.value_or(std::string(identifier));
  request.app_icon = std::string(identifier);
}

}  // namespace zunelo::app
