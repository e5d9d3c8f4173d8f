#pragma once
// The stock command groups every application registers, in their fixed order, each set up as
// it is registered; the event bus handed to the application; then the channel service.

#include "base/result.hpp"

namespace zunelo::app {

class App;

Result<void> register_stock_groups(App& app);

}  // namespace zunelo::app
