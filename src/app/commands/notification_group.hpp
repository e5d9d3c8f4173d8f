#pragma once
// The notification group: the page's Notification replacement and its commands.

#include <string>

#include "app/service.hpp"
#include "base/result.hpp"

namespace zunelo::app {

// The shim injected into every page, as embedded; fails as base/placeholders does if it holds
// a placeholder (none is given a value).
Result<std::string> notification_shim_script();

Service notification_group();

}  // namespace zunelo::app
