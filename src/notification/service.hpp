#pragma once
// The notification service: the page's Notification replacement and its commands.

#include "app/service.hpp"

namespace zunelo::notification {

app::Service notification_service();

}  // namespace zunelo::notification
