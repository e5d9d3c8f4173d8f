#pragma once
// What the user is told when the browser engine cannot be loaded.

#include "platform/error_dialog.hpp"

namespace zunelo::app {

inline constexpr const char* kEngineMissingError =
    "Could not find the webview runtime, make sure it is installed";

platform::ErrorDialog engine_missing_dialog();

}  // namespace zunelo::app
