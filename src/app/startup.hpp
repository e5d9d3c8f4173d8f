#pragma once
// Start-up and shutdown of the process: builds the configuration on its own thread, registers
// the services, loads the engine, runs the loop, and turns failures into exit code 101.

#include <chrono>
#include <functional>

#include "app/config.hpp"
#include "app/service.hpp"
#include "app/single_instance.hpp"

namespace zunelo::platform {
class Backend;
}

namespace zunelo::app {

class App;

inline constexpr int kExitFatal = 101;

struct Builder {
  ServiceList services;
  // Test builds only: adjusts the compiled configuration after it is built, and the web-view
  // hooks once the bridge is installed.
  std::function<void(Context&)> adjust;
  std::function<void(App&)> customize;
  // How long a start waits for a profile that another copy holds while it ends.
  std::chrono::milliseconds profile_wait = kProfileWait;
};

// Runs the application; returns the process exit code (0, or 101 after a fatal failure, whose
// report has been written to standard error).
int run(Builder& builder);

// The same with the engine from `load_backend`, asked once, after the configuration is built;
// it fails with the loader's reason when the engine could not be loaded. The engine must live
// as long as the process: work on worker threads may reach it through the application after
// the call.
int run(Builder& builder, const std::function<Result<platform::Backend*>()>& load_backend);

}  // namespace zunelo::app
