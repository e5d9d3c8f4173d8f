#pragma once
// The asynchronous runtime: one shared pool of worker threads (one per logical processor),
// created on first use, for asynchronous commands; and one serial thread for toast jobs.

#include <functional>

namespace zunelo {

// Runs `task` on a worker thread. Never blocks the caller.
void spawn(std::function<void()> task);

// Runs `task` on one thread of its own, after every task handed to it before: for work that
// may block for long (a notification server that never answers) and must not hold the pool
// that asynchronous commands share. Never blocks the caller.
void spawn_serial(std::function<void()> task);

// Number of worker threads (creates the pool if needed).
unsigned runtime_threads();

}  // namespace zunelo
