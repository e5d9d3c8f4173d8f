#pragma once
// The notification service: the page's Notification replacement and its commands.

#include <string>

#include "app/service.hpp"

namespace zunelo::notification {

// The shim injected into every page, with the start-up condition filled in.
std::string shim_script();

app::Service notification_service();

}  // namespace zunelo::notification
