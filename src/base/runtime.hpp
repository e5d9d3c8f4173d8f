#pragma once
// The asynchronous runtime: one shared pool of worker threads (one per logical processor),
// created on first use, for asynchronous commands and toast jobs.

#include <functional>

namespace zunelo {

// Runs `task` on a worker thread. Never blocks the caller.
void spawn(std::function<void()> task);

// Number of worker threads (creates the pool if needed).
unsigned runtime_threads();

}  // namespace zunelo
