#pragma once
// Plugs the page bridge into every web view the application creates: the injected scripts,
// the `ipc` endpoint, the message-channel fallback and the app origin.

#include <string>

#include "base/result.hpp"

namespace zunelo::app {

class App;

// Builds the capability table and installs the web-view hooks. `invoke_key` is this launch's.
Result<void> install_bridge(App& app, std::string invoke_key);

}  // namespace zunelo::app
