#pragma once
// The stock window group: the commands pages use on their own window.

#include <string_view>

#include "app/service.hpp"

namespace zunelo::app {

class App;

Service window_group(App& app, std::string_view page_script);

}  // namespace zunelo::app
