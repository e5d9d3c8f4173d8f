/*
 * Spawns tasks from plain threads and from inside other tasks, then checks that each one ran
 * exactly once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/runtime.hpp"

namespace zunelo {
namespace {

// Tasks spawned from several threads at once, and from workers themselves, each run once.
TEST(RuntimeRaceTest, TasksSpawnedFromManyThreadsRunOnce) {
  constexpr int kThreads = 4, kPerThread = 250;
  constexpr int kTasks = kThreads * kPerThread * 2;  // each task spawns a follow-up
  struct State {
    std::vector<std::atomic<int>> runs = std::vector<std::atomic<int>>(kTasks);
    std::mutex mutex;
    std::condition_variable done;
    int finished = 0;
  };
  // Shared ownership keeps the state alive for tasks still running if the wait below times out and
  // the test returns early.
  auto state = std::make_shared<State>();
  auto finish = [state](int task) {
    state->runs[task].fetch_add(1);
    std::lock_guard lock(state->mutex);
    if (++state->finished == kTasks) state->done.notify_all();
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, finish] {
      for (int i = 0; i < kPerThread; ++i) {
        // A task gets an even number and its follow-up the next odd one: thread 1 starts at 2 *
        // 250 = 500 with 501 beside it, and the last pair is 1998 and 1999.
        const int task = 2 * (t * kPerThread + i);
        spawn([task, finish] {
          spawn([task, finish] { finish(task + 1); });
          finish(task);
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::unique_lock lock(state->mutex);
  ASSERT_TRUE(state->done.wait_for(lock, std::chrono::seconds(60),
                                   [&] { return state->finished == kTasks; }))
      << state->finished << " of " << kTasks << " tasks ran";
  // A task run twice could push finished to the total while another is missing; the separate
  // counts show which.
  for (int task = 0; task < kTasks; ++task) EXPECT_EQ(state->runs[task].load(), 1) << task;
}

}  // namespace
}  // namespace zunelo
