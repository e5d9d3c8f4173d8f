#pragma once
// The notification group: the page's Notification replacement and its commands.

#include <string>

#include "app/service.hpp"

namespace zunelo::app {

// The shim injected into every page, with the start-up condition filled in.
std::string notification_shim_script();

Service notification_group();

}  // namespace zunelo::app
