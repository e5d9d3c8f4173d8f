#pragma once
// The notification group: the page's Notification replacement and its commands.

#include <string>

#include "app/service.hpp"
#include "base/result.hpp"

namespace zunelo::app {

// The shim injected into every page, with its platform flag filled in; fails as
// base/placeholders does when the embedded shim does not fit the flag.
Result<std::string> notification_shim_script();

Service notification_group();

}  // namespace zunelo::app
