#pragma once
// The configuration is built on a thread of its own, whose stack size is fixed rather than
// whatever the main thread happens to have.

#include <functional>

#include "app/config.hpp"
#include "base/result.hpp"

namespace zunelo::app {

// Runs `build` on a thread with exactly 8 MiB of stack while the caller waits. The outer
// error says the thread could not be created; the inner result is the build's own.
Result<Result<Context>> build_on_config_thread(const std::function<Result<Context>()>& build);

}  // namespace zunelo::app
